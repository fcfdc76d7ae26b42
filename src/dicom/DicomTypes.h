#pragma once
// Common conventions of the DICOM toolkit layer (read this first).
//
// Style
//   Members keep the names the program calls them by: methods are PascalCase (`Images()`,
//   `ImageIndexAt(x, y)`, `Send(...)`), properties are get/set pairs: `BorderWidth()` reads,
//   `setBorderWidth(v)` writes. Collections count from 1. Every failure raises AppError
//   (number and description); nothing reports a failure through a return value except
//   `ToolkitGlobal::VerifyNode`, whose result is a status by design.
//
// Values (QVariant), decided once for the whole layer
//   Absent element ............ Null: an invalid QVariant (`QVariant()`, `isNull()` true).
//   Present, zero length ...... an empty QString (not Null), whatever the VR.
//   AE AS CS LO LT PN SH ST UC UI UR UT
//                           ... QString, decoded through the object's Specific Character Set
//                               (0008,0005): none/ISO_IR 6, ISO_IR 100 (Latin-1),
//                               ISO_IR 192 (UTF-8) and the others DCMTK knows. Trailing
//                               blanks are removed (leading ones too except for LT/ST/UT).
//                               A person name is the raw text with its "^" separators.
//   DA ........................ QDate when the text is a valid YYYYMMDD date; otherwise the
//                               text as stored (a range, a broken date) as QString.
//                               QVariant(QDate).toString() gives "YYYY-MM-DD".
//   TM ........................ QString "HH:MM:SS.ffffff" with exactly the parts present in
//                               the element ("HH", "HH:MM", "HH:MM:SS", "HH:MM:SS.fff..."),
//                               so nothing is lost; an invalid time comes as stored.
//   DT ........................ QString as stored.
//   IS ........................ qlonglong when it parses, else QString as stored.
//   DS ........................ double when it parses, else QString as stored.
//   US SS UL SL (and AT as gggg,eeee text) ... qlonglong; FL FD ... double.
//   OB OW OF OD OL UN ......... QByteArray (raw bytes).
//   SQ ........................ AttributeSetCollection (copies of the items; change them and
//                               put the collection back with `Add` to change the element).
//   Several values (VM > 1) ... QVariantList of the converted values.
//                               `AttributeItem::ValueText(true)` joins them with "\".
//
//   Writing (`Add`, `AddWithVR`, the named properties):
//   Null or empty text ........ the element is present with an empty value (a universal
//                               match / return key in a query identifier).
//   QDate for DA .............. "YYYYMMDD"; a text "YYYY-MM-DD" or "YYYYMMDD" likewise
//                               becomes "YYYYMMDD"; any other text is written unchanged
//                               (ranges, wildcards).
//   QTime for TM .............. "HHMMSS" (plus ".fff" when it has milliseconds); a text
//                               "HH:MM[:SS[.f]]" loses its colons; any other text unchanged.
//   Numbers ................... written in their shortest exact text form.
//   Text ...................... encoded in the object's character set; when the text cannot
//                               be written in it (a name with umlauts into an ASCII object),
//                               the whole object is converted to ISO_IR 192 (UTF-8) first.
//   A text holding "\" gives several values (for VRs that allow them).
//
// Colours: a number 0x00BBGGRR (red in the low byte): 0x0000FF (255) is red, 0xFF0000 is blue, 0x00FF00 green.
//   `toQColor`/`fromQColor` convert.
//
// Viewer coordinates: X and Y of the viewer events, `ImageIndexAt` and `DragDrop` are pixels
//   of the viewer widget, origin top left. The program passes them through unchanged
//   (mouse-down point -> ImageIndexAt), so any caller sees one unit. Overlay label
//   positions and font sizes are in thousandths of the tile height (see OverlayLabel.h).
//
// Threads: every object of this layer belongs to the user-interface thread. Network calls
//   run on a worker thread while the caller waits in a local event loop (windows keep
//   painting, received images keep arriving); to the caller they are synchronous.
#include <QColor>
#include <QMetaType>

namespace Dicom {
// A colour number 0x00BBGGRR <-> QColor.
inline QColor toQColor(long bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
inline long fromQColor(const QColor &c) {
    return long(c.red()) | (long(c.green()) << 8) | (long(c.blue()) << 16);
}
constexpr long Red = 0x0000FF;
constexpr long Blue = 0xFF0000;
constexpr long Green = 0x00FF00;

// Mouse buttons and shift bits of the viewer events.
constexpr int LeftButton = 1;
constexpr int RightButton = 2;
constexpr int MiddleButton = 4;
constexpr int ShiftMask = 1;
constexpr int CtrlMask = 2;
constexpr int AltMask = 4;
}
