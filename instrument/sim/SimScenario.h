#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// What the emulated instrument holds and how it misbehaves, read from an INI
// scenario:
//
//   [Instrument]  Serial, Serial2 (second matching device), Version,
//                 RunningMinutes, ProductName, VendorId, ProductId,
//                 Devices (matching devices, 1), OtherDevices (0),
//                 Attached (1), AttachAfterMs, DetachAfterMs, Paced (0: as fast
//                 as possible; 1: one report per millisecond),
//                 StopAfterReports, NoEndMarker, CountReply, OversizeReply,
//                 FirstReportDelayMs (before the first report of each reply),
//                 OpenDenied (opening fails for lack of permission)
//   [Track1] …    Header (17 characters), Points (generated), Lat, Lng, Seed,
//                 Walk: Start (points of the line passed before this walk
//                 begins, 0), Step (the line's points a step, 1), DepthShift
//                 (metres, 0): a second walk of the line of the same Lat, Lng
//                 and Seed, with other spacing and start,
//                 Record0, Record1, … (70 bytes each as hex; replace generated ones),
//                 Oversize (this reply does not fit any receive buffer)
struct SimTrack {
    QByteArray header;  // 17 bytes
    QByteArray records; // 70 bytes each
    bool oversize = false;
};

struct SimScenario {
    QByteArray serial = "0000000001";
    QByteArray serial2 = "0000000002";
    QByteArray version = "V2.1";
    int32_t runningMinutes = 0;
    QByteArray productName = "Travik Device  ";
    uint16_t vendorId = 0x1307;
    uint16_t productId = 0x0045;
    int devices = 1;
    int otherDevices = 0;
    bool attached = true;
    int attachAfterMs = -1;
    int detachAfterMs = -1;
    bool paced = false;
    long long stopAfterReports = -1;
    bool noEndMarker = false;
    bool hasCountReply = false;
    QByteArray countReply;
    bool oversizeReply = false;
    int firstReportDelayMs = 0;
    bool openDenied = false;
    std::vector<SimTrack> tracks;

    static SimScenario parse(const QByteArray &iniText);
};

// Where a walk goes along a generated line: from its point `start`, `step` of
// its points a record, readings `depthShift` metres deeper.
struct SimWalk {
    double start = 0, step = 1, depthShift = 0;
};

// Records of a generated track: `count` points along a line from (lat, lng).
// The line and its readings depend on the seed only, so two walks of one seed
// cross the same ground and find the same depths there.
QByteArray generateRecords(int count, double lat, double lng, unsigned seed, SimWalk walk = {});
