#pragma once

#include <QString>

// The OpenStreetMap page: Leaflet from the folder delivered beside the
// executable, tiles through the program's own scheme, the two tracks each as
// one line and one canvas layer of points, and a red mark for the selection.
namespace osmpage {

// The whole page; channelScript is the web channel's client script.
QString html(const QString &channelScript);
// Where Leaflet is delivered (the page's base address).
QString leafletFolder();

} // namespace osmpage
