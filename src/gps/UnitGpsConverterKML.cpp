/*
 * Writes a track as one KML placemark: a name and description, an opening view, a line style and
 * the line itself. WriteInfo appends the pieces to Buffer in document order, taking the view's
 * centre and extent from Info's precomputed fields and the line from its GPS items.
 */
#include "gps/UnitGpsConverterKML.h"

#include <algorithm>

#include "gps/UnitGeo.h"
#include "gps/UnitGpsNumberText.h"
#include "gps/UnitGpsXmlText.h"

namespace kamvor {

// The larger side plus a fifth, but at least 200, so a track with little or no extent still gets a
// usable view: 1000 by 400 gives 1200, 100 by 50 gives 120 and so 200.
std::int64_t KmlRange(Extended Width, Extended Height) {
  return std::max<std::int64_t>(200, RoundHalfEven(1.2L * std::max(Width, Height)));
}

void TGpsInfoConverterKML::WriteInfo(const TTrackInfo& Info) {
  TStringBuffer& b = *Buffer;
  // The schema has no creator attribute on <kml>: the creator goes into a comment.
  // LookAt children stand in schema order (the gx:TimeSpan extension first).
  b.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!-- Kamvor Viewer 3.0 -->\r\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\r\n"
           "<Placemark>\r\n");
  // Escaped because a bare '&' or '<' in the text would make the XML malformed.
  b.Append("  <name>" + XmlEscape(Info.Name) + "</name>\r\n");
  b.Append("  <description>" + XmlEscape(Info.Description) + "</description>\r\n");
  b.Append("  <LookAt>\r\n"
           "    <gx:TimeSpan>\r\n");
  std::string span = "      <begin>";
  // Track times are local; taking off LocalTimeOffset gives UTC.
  AppendIsoTime(span, Info.StartTime - LocalTimeOffset);
  span += "</begin>\r\n      <end>";
  AppendIsoTime(span, Info.EndTime - LocalTimeOffset);
  span += "</end>\r\n";
  b.Append(span);
  b.Append("    </gx:TimeSpan>\r\n");
  b.Append("    <longitude>" + CoordToStr(Info.CenterLongitude) + "</longitude>\r\n");
  b.Append("    <latitude>" + CoordToStr(Info.CenterLatitude) + "</latitude>\r\n");
  b.Append("    <altitude>0</altitude>\r\n"
           "    <heading>0</heading>\r\n"
           "    <tilt>0</tilt>\r\n");
  b.Append("    <range>" + std::to_string(KmlRange(Info.Width, Info.Height)) + "</range>\r\n");
  // KML colours run alpha, blue, green, red: 7f00ffff is yellow at about half opacity.
  b.Append("  </LookAt>\r\n"
           "  <Style id=\"yellowLine\">\r\n"
           "    <LineStyle>\r\n"
           "      <color>7f00ffff</color>\r\n"
           "      <width>4</width>\r\n"
           "    </LineStyle>\r\n"
           "  </Style>\r\n"
           "  <LineString>\r\n"
           "  <coordinates>\r\n");
  std::string line;
  for (const TTrackInfoItem& it : Info.Items) {
    // Other kinds, such as G-sensor samples, are no points of the line.
    if (it.Kind != KindGps) continue;
    line = "\t";
    // KML wants longitude before latitude, the reverse of the usual spoken order; swapping them
    // would misplace the track.
    AppendCoord(line, it.Longitude);
    line += ',';
    AppendCoord(line, it.Latitude);
    line += ',';
    AppendGeneral(line, 1, it.Altitude);
    line += "\r\n";
    b.Append(line);
  }
  b.Append("  </coordinates>\r\n"
           "  </LineString>\r\n"
           "</Placemark>\r\n"
           "</kml>\r\n");
}

}  // namespace kamvor
