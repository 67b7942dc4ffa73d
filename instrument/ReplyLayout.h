#pragma once

// How the instrument lays out a track reply, shared by the decoders, the
// report transport and the emulated instrument: a 17-byte header, one 70-byte
// record per point, padded to whole 64-byte reports, then the end-marker report.
namespace replies {

inline constexpr int kReportPayload = 64;
inline constexpr int kTrackHeaderSize = 17;
inline constexpr int kPointRecordSize = 70;
// The most points a track reply can carry: as many as a track store holds.
inline constexpr int kMaxReplyPoints = 100000;

inline constexpr int recordOffset(int point) { return kTrackHeaderSize + kPointRecordSize * point; }

// Reports of the longest track reply, end marker included, and its bytes.
inline constexpr int kMaxReplyReports = (recordOffset(kMaxReplyPoints) + kReportPayload - 1) / kReportPayload + 1;
inline constexpr int kMaxReplyBytes = kMaxReplyReports * kReportPayload;

} // namespace replies
