#pragma once
// The sentences with which this layer frames a peer's answer or DCMTK's own error text
// ("Query at ... failed: " followed by DCMTK's text). They are English until the program
// hands over the texts of its language (SetTexts, at start-up, before any network call);
// DCMTK's text and a peer's status follow them unchanged.
#include <QHash>
#include <QString>
#include <vector>

namespace Dicom {

struct TextEntry {
    const char *key;
    const char *english;
};

// Every key of this layer's texts with its English text.
const std::vector<TextEntry> &TextEntries();
// Replaces the texts of the keys given; keys not given keep their English text.
void SetTexts(const QHash<QString, QString> &texts);
// The current text of a key of TextEntries (any thread may ask).
QString label(const char *key);

} // namespace Dicom
