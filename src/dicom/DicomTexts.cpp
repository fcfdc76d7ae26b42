/*
 * Holds this layer's message texts: a fixed table of keys with English sentences, and a shared
 * table of replacements that SetTexts fills and label reads. label tries the replacements under a
 * mutex first, then the English table, and finally returns the key itself.
 */
#include "dicom/DicomTexts.h"

#include <mutex>

namespace Dicom {

namespace {
// The lock and the replacement table are function-local statics, so they are built on first use,
// whatever the order in which other statics start up.
std::mutex &textsLock() {
    static std::mutex lock;
    return lock;
}
QHash<QString, QString> &texts() {
    static QHash<QString, QString> table;
    return table;
}
} // namespace

const std::vector<TextEntry> &TextEntries() {
    static const std::vector<TextEntry> entries{
        {"Net_Node", "%1 at %2:%3"},
        {"Net_InvalidPort", "Invalid port %1"},
        {"Net_Association", "Association with %1 failed: %2"},
        {"Net_SendFailed", "Sending to %1 failed: %2"},
        {"Net_ObjectRefused", "%1 refused the object (status %2)"},
        {"Net_OnlyUncompressed", "%1 accepts this object only uncompressed, and it cannot be decompressed (%2)"},
        {"Net_NotInEncoding", "%1 does not accept this object in its encoding %2, and it is not decompressed for it"},
        {"Net_NoSopClass", "%1 does not accept SOP class %2"},
        {"Net_NotOffered", "%1 does not offer %2"},
        {"Net_QueryFailed", "Query at %1 failed: %2"},
        {"Net_QueryNoFinal", "Query at %1 ended without a final status"},
        {"Net_QueryStatus", "Query at %1 failed (status %2)"},
        {"Net_MoveFailed", "Move from %1 failed: %2"},
        {"Net_MoveNoFinal", "Move from %1 ended without a final status"},
        {"Net_MoveStatus", "Move from %1 to %2 failed (status %3, %4 completed, %5 failed, %6 warnings)"},
        {"Net_RequestFailed", "Request to %1 failed: %2"},
        {"Net_RequestRefused", "%1 refused the request (status %2)"},
        {"Net_CannotListen", "Cannot listen on port %1: %2"},
        {"Rcv_NoDataSet", "No data set received"},
        {"Rcv_NotReadStatus", "The data set could not be read (status 0x%1)"},
        {"Rcv_NoUIDs", "The object has no SOP Class UID or SOP Instance UID"},
        {"Rcv_UIDsMismatch", "The object's UIDs (%1, %2) do not match the request (%3, %4)"},
        {"Rcv_Stopped", "The receiver has stopped"},
        {"Rcv_NotRead", "The data set could not be read"},
        {"Rcv_TooDeep", "The object nests sequences deeper than %1 levels"},
        {"Rcv_NotReadText", "The data set could not be read: %1"},
        {"Rcv_ReceiveFailed", "Receiving the object failed: %1"},
    };
    return entries;
}

void SetTexts(const QHash<QString, QString> &given) {
    const std::lock_guard<std::mutex> hold(textsLock());
    // An insert overwrites a text given earlier for the same key; keys missing from `given` keep
    // their current text, whether English or an earlier replacement.
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        texts().insert(it.key(), it.value());
}

QString label(const char *key) {
    {
        const std::lock_guard<std::mutex> hold(textsLock());
        // The lock is held only for this lookup. The English fallback below needs none because the
        // entries table never changes after it is built.
        const auto it = texts().constFind(QLatin1String(key));
        if (it != texts().cend())
            return it.value();
    }
    // Linear search that compares the key's characters with qstrcmp, so a key need not be the same
    // pointer as the table's.
    for (const TextEntry &entry : TextEntries())
        if (qstrcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.english);
    // An unknown key comes back as its own text, for example label("Xyz") gives "Xyz".
    return QLatin1String(key);
}

} // namespace Dicom
