#pragma once

#include <QByteArray>
#include <QString>

// The map page that travik writes and shows: a map on the maps API with the
// main and the compared track and the page functions the bridge calls.
QByteArray mapPageBytes();
QString mapPagePath(); // <program folder>/temp/yandex.html
// On failure errorMessage is "Unable to write to <path>".
bool WriteMapPage(QString *errorMessage = nullptr);
// The page goes, and its folder with it unless other files are left there.
void RemoveMapPage();
void SetBrowserEmulation();
