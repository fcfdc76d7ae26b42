/*
 * Builds the image's overlay labels: NewLabel stamps one label with fixed styling, and SetLabels
 * clears the image's collection, then adds each text through it with left 0 and both flags set,
 * placing each row by its top value and its side by alignment (0 for name and ID, 2 for time and
 * exposures).
 */
#include "workspace/mnuLabels.h"

#include "platform/AppError.h"

#include <QCoreApplication>

namespace mnuLabels {

OverlayLabel NewLabel(const QString &text, long left, long top, bool flagA, int alignment, bool flagB) {
    OverlayLabel label;
    label.setOverlayText(text);
    label.setOverlayTop(top);
    label.setOverlayLeft(left);
    label.setLabelSettingA(0);
    label.setOverlayColour(0xFF00);
    label.setLabelSettingB(10);
    label.setOverlayFontName(QStringLiteral("Arial"));
    label.setOverlayFontSize(40);
    label.setOverlayAlignment(alignment);
    label.setLabelFlagA(flagA);
    label.setLabelSettingC(16);
    label.setLabelFlagB(flagB);
    return label;
}

void SetLabels(const ViewerImagePtr &image, PendingEvents events) {
    if (!image)
        throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
    OverlayLabelCollection &labels = image->OverlayLabels();
    labels.RemoveAll();
    if (events == PendingEvents::Run)
        QCoreApplication::processEvents();

    const auto add = [&labels](const QString &text, long top, int alignment) {
        labels.AddLabel(NewLabel(text, 0, top, true, alignment, true));
    };
    add(image->Name().toString().replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed(), 0, 0);
    add(image->PatientID().toString(), 60, 0);

    const AttributeCollection attributes = image->Attributes();
    // Tries the elements in this order and keeps only the first with a non-null value, so at most
    // one time label appears, at top 0.
    for (long element : {0x0033L, 0x0031L, 0x0030L}) {
        const AttributeItem time = attributes.Item(0x0008, element);
        if (!time.Value().isNull()) {
            add(time.ValueText(), 0, 2);
            break;
        }
    }
    struct Exposure {
        long element;
        const char *prefix;
        long top;
    };
    for (const Exposure &e : {Exposure{0x0060, "KV: ", 60}, Exposure{0x1152, "mAs: ", 120}, Exposure{0x115E, "DAP: ", 900}}) {
        const AttributeItem item = attributes.Item(0x0018, e.element);
        // Each exposure row has a fixed top, so a missing kV leaves mAs at 120 instead of moving
        // it up.
        if (!item.Value().isNull())
            add(QLatin1String(e.prefix) + item.ValueText(), e.top, 2);
    }
}

} // namespace mnuLabels
