/*
 * Wraps a DCMTK item so scripts can read and write DICOM attributes by group and element. Each
 * AttributeSet, AttributeCollection and AttributeItem shares one DataSetState: the item, the
 * character set it inherits, an optional meta header, an owner, and a cache of converted values.
 * Reads go through elementValue, which decodes text by the specific character set, splits multiple
 * values, turns dates and numbers into QVariants, and copies sequences into
 * AttributeSetCollections. Writes go through putValue, which picks a VR, re-encodes texts when the
 * character set changes or must widen, replaces the element, mirrors SOP UIDs into the meta header
 * and tells the owner about pixel changes. The cache is guarded by cacheMutex and a generation
 * counter, and every write drops it through WriteScope.
 */
#include "dicom/AttributeCollection.h"
#include "dicom/DicomInternal.h"
#include "dicom/ViewerImage.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>

#include <dcmtk/dcmdata/dcspchrs.h>

namespace Dicom {

// The charset is used only when the item has no (0008,0005) of its own. elementValue passes the
// parent's set here, so sequence items decode like their parent.
std::shared_ptr<DataSetState> newState(std::shared_ptr<DcmItem> item, const QString &charset)
{
    auto s = std::make_shared<DataSetState>();
    s->item = std::move(item);
    s->inheritedCharset = charset;
    return s;
}

// Latin-1 maps each byte to one character and back, so raw bytes survive the round trip. toOF
// turns any character above 0xFF into '?', which is how Qt's toLatin1 behaves.
QString toQ(const OFString &s) { return QString::fromLatin1(s.c_str(), int(s.length())); }
OFString toOF(const QString &s) { const QByteArray b = s.toLatin1(); return OFString(b.constData(), size_t(b.size())); }

// Every DCMTK failure in this file reaches the caller as AppError with ErrorNumber::DicomError.
void raise(const QString &description) { throw AppError(ErrorNumber::DicomError, description); }

// The message reads "what: condition text", for example "Writing the character set: Illegal call".
void check(const OFCondition &cond, const QString &what)
{
    if (cond.bad())
        raise(QStringLiteral("%1: %2").arg(what, QString::fromLatin1(cond.text())));
}

// Only the outer spaces go. A multi-valued set such as "\ISO 2022 IR 100" stays one string, so
// kindOf counts it as Other and DCMTK converts it.
static QString normalisedCharset(const QString &cs)
{
    // (0008,0005) may hold several values; the first names the default repertoire. With
    // ISO 2022 code extensions the later values matter, so keep the whole text then.
    return cs.trimmed();
}

// Drops what was kept from another item than the state's (the item was replaced). The
// caller holds the cache mutex.
static void keepForCurrentItem(const DataSetState &s)
{
    // The raw pointer detects that state.item was swapped. Bumping the generation makes any
    // Value() call already reading outside the lock throw its result away.
    if (s.cachedItem == s.item.get()) return;
    s.cachedItem = s.item.get();
    s.charsetKnown = false;
    s.cachedCharset.clear();
    s.cachedValues.clear();
    ++s.cacheGeneration;
}

// Nulling cachedItem forces the next keepForCurrentItem call to reset as well. Clearing the map
// alone would not do that.
void DataSetState::forgetValues() const
{
    std::lock_guard lock(cacheMutex);
    cachedItem = nullptr;
    charsetKnown = false;
    cachedCharset.clear();
    cachedValues.clear();
    ++cacheGeneration;
}

// Reads (0008,0005) at most once per item and keeps it until a write or an item change. When the
// tag is absent or unreadable, the inherited set is returned instead.
QString characterSet(const DataSetState &s)
{
    std::lock_guard lock(s.cacheMutex);
    keepForCurrentItem(s);
    if (!s.charsetKnown) {
        OFString v;
        // findAndGetOFStringArray returns all values joined by backslashes, which
        // normalisedCharset keeps whole.
        if (s.item && s.item->findAndGetOFStringArray(DCM_SpecificCharacterSet, v).good())
            s.cachedCharset = normalisedCharset(toQ(v));
        else
            s.cachedCharset = s.inheritedCharset;
        s.charsetKnown = true;
    }
    return s.cachedCharset;
}

// These VRs may hold characters outside the default repertoire. Values of every other VR are read
// as Latin-1 and written as Latin-1 bytes.
bool charsetAffected(DcmEVR vr)
{
    switch (vr) {
    case EVR_SH: case EVR_LO: case EVR_ST: case EVR_LT: case EVR_PN: case EVR_UC: case EVR_UT:
        return true;
    default:
        return false;
    }
}

enum class CharsetKind { Ascii, Latin1, Utf8, Other };

// Only exact texts match. Empty and "ISO_IR 6" are ASCII, and anything unlisted, including
// multi-valued sets, is Other.
static CharsetKind kindOf(const QString &cs)
{
    if (cs.isEmpty() || cs == QLatin1String("ISO_IR 6")) return CharsetKind::Ascii;
    if (cs == QLatin1String("ISO_IR 100")) return CharsetKind::Latin1;
    if (cs == QLatin1String("ISO_IR 192")) return CharsetKind::Utf8;
    return CharsetKind::Other;
}

// Decoding never raises. Every path that cannot convert falls back to Latin-1, so each byte still
// yields one character.
QString decodeText(const QByteArray &raw, const QString &charset)
{
    switch (kindOf(charset)) {
    case CharsetKind::Ascii: {
        // Objects without a character set sometimes carry UTF-8 or Latin-1 all the same:
        // valid UTF-8 is read as such, anything else as Latin-1, so no byte is lost.
        QStringDecoder dec(QStringDecoder::Utf8);
        QString s = dec.decode(raw);
        if (!dec.hasError()) return s;
        return QString::fromLatin1(raw);
    }
    case CharsetKind::Latin1:
        return QString::fromLatin1(raw);
    case CharsetKind::Utf8:
        return QString::fromUtf8(raw);
    case CharsetKind::Other: {
        DcmSpecificCharacterSet conv;
        // DCMTK converts from the named set to UTF-8. If it rejects the set or the bytes, the
        // Latin-1 fallback below applies.
        OFString out;
        if (conv.selectCharacterSet(toOF(charset), "ISO_IR 192").good()
            && conv.convertString(OFString(raw.constData(), size_t(raw.size())), out).good())
            return QString::fromUtf8(out.c_str(), int(out.length()));
        return QString::fromLatin1(raw);
    }
    }
    return QString::fromLatin1(raw);
}

// True when every code unit is 0x7F or lower. An empty string is ASCII.
static bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F) return false;
    return true;
}

static bool isLatin1(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// Encodes text for the character set; false when it cannot be written in it.
static bool encodeText(const QString &text, const QString &charset, QByteArray &out)
{
    // Pure ASCII text is the same byte for byte in every supported set, even Other. Only non-ASCII
    // text reaches the switch.
    if (isAscii(text)) { out = text.toLatin1(); return true; }
    switch (kindOf(charset)) {
    // Returning false for Ascii and Other makes putValue widen the character set, and makes
    // recodeElements raise.
    case CharsetKind::Ascii: return false;
    case CharsetKind::Latin1:
        if (!isLatin1(text)) return false;
        out = text.toLatin1();
        return true;
    case CharsetKind::Utf8: out = text.toUtf8(); return true;
    case CharsetKind::Other: return false;
    }
    return false;
}

// The walk goes depth-first through sequences. The top item is always re-encoded, because its own
// (0008,0005) is the one being changed.
static void recodeElements(DcmItem *item, const QString &from, const QString &to, bool top)
{
    if (!top) {
        // A nested item with its own character set keeps it.
        if (item->tagExists(DCM_SpecificCharacterSet)) return;
    }
    for (unsigned long i = 0; i < item->card(); ++i) {
        DcmElement *el = item->getElement(i);
        if (!el) continue;
        if (el->ident() == EVR_SQ) {
            auto *sq = static_cast<DcmSequenceOfItems *>(el);
            for (unsigned long k = 0; k < sq->card(); ++k)
                recodeElements(sq->getItem(k), from, to, false);
            continue;
        }
        if (!charsetAffected(el->ident())) continue;
        char *raw = nullptr;
        Uint32 len = 0;
        // Empty or unreadable values have nothing to re-encode.
        if (el->getString(raw, len).bad() || !raw || len == 0) continue;
        const QString text = decodeText(QByteArray(raw, int(len)), from);
        QByteArray enc;
        // Raising here stops the walk. Elements already visited keep their new bytes.
        if (!encodeText(text, to, enc))
            raise(QStringLiteral("Text of %1 cannot be written in character set %2")
                      .arg(toQ(el->getTag().toString()), to.isEmpty() ? QStringLiteral("ISO_IR 6") : to));
        check(el->putString(enc.constData(), Uint32(enc.size())), QStringLiteral("Re-encoding a text"));
    }
}

void recodeItem(DcmItem *item, const QString &from, const QString &to)
{
    recodeElements(item, from, to, true);
}

} // namespace Dicom

using namespace Dicom;

namespace {

// Rejects anything outside 0..0xFFFF before it is narrowed to Uint16. For example, (0x10000,1)
// raises instead of wrapping to group 0.
DcmTagKey key(long g, long e)
{
    if (g < 0 || g > 0xFFFF || e < 0 || e > 0xFFFF)
        raise(QStringLiteral("Group or element out of range (%1,%2)").arg(g).arg(e));
    return DcmTagKey(Uint16(g), Uint16(e));
}

// LT, ST, UT and UR keep a backslash as a literal character. Every other string VR, including DA
// and UI, is split into values on it.
bool isMultiValuedText(DcmEVR vr)
{
    switch (vr) {
    case EVR_LT: case EVR_ST: case EVR_UT: case EVR_UR:
        return false;
    default:
        return true;
    }
}

bool isStringVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_AE: case EVR_AS: case EVR_CS: case EVR_DA: case EVR_DS: case EVR_DT: case EVR_IS:
    case EVR_LO: case EVR_LT: case EVR_PN: case EVR_SH: case EVR_ST: case EVR_TM: case EVR_UC:
    case EVR_UI: case EVR_UR: case EVR_UT:
        return true;
    default:
        return false;
    }
}

bool isBinaryNumberVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_US: case EVR_SS: case EVR_UL: case EVR_SL: case EVR_FL: case EVR_FD:
    case EVR_SV: case EVR_UV: case EVR_AT:
        return true;
    default:
        return false;
    }
}

// OB/OW-style VRs and UN, whose values are handed out as raw QByteArrays.
bool isBytesVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_OB: case EVR_OW: case EVR_OF: case EVR_OD: case EVR_OL: case EVR_OV: case EVR_UN:
    case EVR_ox: case EVR_px:
        return true;
    default:
        return false;
    }
}

// Accepts YYYYMMDD or YYYY.MM.DD. A day that does not exist, such as day 31 of a 30-day month,
// fails isValid, so the text is returned unchanged.
QVariant convertDate(const QString &v)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4})\\.?(\\d{2})\\.?(\\d{2})$"));
    const auto m = re.match(v);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid()) return d;
    }
    return v;
}

// Returns normalised text, not a QTime. "142501.5" becomes "14:25:01.5", and "0930" becomes
// "09:30". A seconds value of 60 is allowed for a leap second.
QVariant convertTime(const QString &v)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:\\.(\\d{1,6}))?)?)?$"));
    const auto m = re.match(v);
    if (!m.hasMatch()) return v;
    const int h = m.captured(1).toInt();
    const int mi = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (h > 23 || mi > 59 || s > 60) return v;
    QString out = m.captured(1);
    if (!m.captured(2).isEmpty()) out += QLatin1Char(':') + m.captured(2);
    if (!m.captured(3).isEmpty()) out += QLatin1Char(':') + m.captured(3);
    if (!m.captured(4).isEmpty()) out += QLatin1Char('.') + m.captured(4);
    return out;
}

// Integer and decimal strings become numbers only when the whole trimmed text parses. "12a" stays
// a string.
QVariant convertValue(DcmEVR vr, const QString &v)
{
    switch (vr) {
    case EVR_DA: return v.isEmpty() ? QVariant(v) : convertDate(v);
    case EVR_TM: return v.isEmpty() ? QVariant(v) : convertTime(v);
    case EVR_IS: {
        bool ok = false;
        const qlonglong n = v.trimmed().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(v);
    }
    case EVR_DS: {
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);
        return ok ? QVariant(d) : QVariant(v);
    }
    default:
        return v;
    }
}

// Trailing spaces and NULs always go. Leading spaces are kept for LT, ST and UT, where they are
// part of the text. For LO, "  AB \0" becomes "AB".
QString trimValue(DcmEVR vr, const QString &v)
{
    QString s = v;
    int end = s.size();
    while (end > 0 && (s[end - 1] == QLatin1Char(' ') || s[end - 1] == QChar(0))) --end;
    s.truncate(end);
    if (vr != EVR_LT && vr != EVR_ST && vr != EVR_UT) {
        int start = 0;
        while (start < s.size() && s[start] == QLatin1Char(' ')) ++start;
        s.remove(0, start);
    }
    return s;
}

// The values of a string element, decoded and trimmed.
QStringList stringValues(DcmElement *el, const QString &charset)
{
    char *raw = nullptr;
    Uint32 len = 0;
    // If getString fails, raw stays null and the result is a single empty value.
    el->getString(raw, len);
    QByteArray bytes = raw ? QByteArray(raw, int(len)) : QByteArray();
    const DcmEVR vr = el->ident();
    const QString text = charsetAffected(vr) ? decodeText(bytes, charset) : QString::fromLatin1(bytes);
    QStringList parts = isMultiValuedText(vr) ? text.split(QLatin1Char('\\')) : QStringList{text};
    for (QString &p : parts) p = trimValue(vr, p);
    return parts;
}

// Returns an AttributeSetCollection for SQ, a string, number, date or QVariantList for string and
// numeric VRs, and a QByteArray for raw bytes.
QVariant elementValue(DcmElement *el, const QString &charset)
{
    const DcmEVR vr = el->ident();
    if (vr == EVR_SQ) {
        auto *sq = static_cast<DcmSequenceOfItems *>(el);
        AttributeSetCollection items;
        for (unsigned long k = 0; k < sq->card(); ++k) {
            // Each item is deep-copied. Changes to the returned sets only reach this element when
            // the collection is written back through putValue.
            auto copy = std::make_shared<DcmItem>(*sq->getItem(k));
            items.Add(AttributeSet(newState(copy, charset)));
        }
        return QVariant::fromValue(items);
    }
    // A present but empty element yields an empty string. This differs from the null QVariant that
    // Value() returns for an absent element.
    if (el->getLength() == 0) return QString();
    if (isStringVR(vr)) {
        const QStringList parts = stringValues(el, charset);
        if (parts.size() == 1) return convertValue(vr, parts.first());
        QVariantList list;
        for (const QString &p : parts) list << convertValue(vr, p);
        return list;
    }
    if (isBinaryNumberVR(vr)) {
        QVariantList list;
        // FL and FD become doubles, and AT stays as tag text. The other integer VRs go through
        // their text so that 64-bit values fit qlonglong.
        const unsigned long vm = el->getVM();
        for (unsigned long i = 0; i < vm; ++i) {
            if (vr == EVR_FL || vr == EVR_FD) {
                Float64 d = 0;
                if (vr == EVR_FL) {
                    Float32 f = 0;
                    el->getFloat32(f, i);
                    d = f;
                } else {
                    el->getFloat64(d, i);
                }
                list << QVariant(double(d));
            } else if (vr == EVR_AT) {
                OFString s;
                el->getOFString(s, i);
                list << toQ(s);
            } else {
                OFString s;
                el->getOFString(s, i);
                bool ok = false;
                const qlonglong n = toQ(s).toLongLong(&ok);
                list << (ok ? QVariant(n) : QVariant(toQ(s)));
            }
        }
        // A single value comes back bare, not as a one-element list.
        if (list.size() == 1) return list.first();
        return list;
    }
    // Raw bytes.
    Uint8 *bytes = nullptr;
    // The 8-bit view is tried first and the 16-bit view second. getLength is in bytes, so the
    // QByteArray covers the whole value in both cases.
    if (el->getUint8Array(bytes).good() && bytes) return QByteArray(reinterpret_cast<char *>(bytes), int(el->getLength()));
    Uint16 *words = nullptr;
    if (el->getUint16Array(words).good() && words) return QByteArray(reinterpret_cast<char *>(words), int(el->getLength()));
    return QByteArray();
}

// Turns a QVariant into the DICOM text form for the VR. Lists are joined by backslashes, and each
// part is converted with the same VR.
QString valueToText(const QVariant &v, DcmEVR vr)
{
    switch (v.typeId()) {
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (!t.isValid()) return {};
        // Milliseconds are written only when they are non-zero, so 08:30:00.000 becomes "083000".
        return t.msec() ? t.toString(QStringLiteral("HHmmss.zzz")) : t.toString(QStringLiteral("HHmmss"));
    }
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        if (vr == EVR_DA) return t.date().toString(QStringLiteral("yyyyMMdd"));
        if (vr == EVR_TM) return t.time().toString(QStringLiteral("HHmmss"));
        return t.toString(QStringLiteral("yyyyMMddHHmmss"));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that reads back as the same double, so 0.1 is written as "0.1", not as
        // 17 digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &p : v.toList()) parts << valueToText(p, vr);
        return parts.join(QLatin1Char('\\'));
    }
    case QMetaType::QStringList:
        return v.toStringList().join(QLatin1Char('\\'));
    default:
        break;
    }
    QString s = v.toString();
    // ISO text from a script is accepted too. "YYYY-MM-DD" loses its dashes, and "08:30" becomes
    // "0830".
    if (vr == EVR_DA) {
        static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
        const auto m = iso.match(s.trimmed());
        if (m.hasMatch() && QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid())
            return m.captured(1) + m.captured(2) + m.captured(3);
    } else if (vr == EVR_TM) {
        static const QRegularExpression colon(QStringLiteral("^(\\d{2}):(\\d{2})(?::(\\d{2})(\\.\\d{1,6})?)?$"));
        const auto m = colon.match(s.trimmed());
        if (m.hasMatch()) return m.captured(1) + m.captured(2) + m.captured(3) + m.captured(4);
    }
    return s;
}

// Case-insensitive, exactly two letters, and a standard VR only. "ob" is accepted, while "XX" or
// "OBX" raises.
DcmEVR vrFromText(const QString &vr)
{
    const QByteArray b = vr.trimmed().toUpper().toLatin1();
    if (b.size() != 2) raise(QStringLiteral("Unknown value representation \"%1\"").arg(vr));
    DcmVR v(b.constData());
    const DcmEVR e = v.getEVR();
    if (e == EVR_UNKNOWN || e == EVR_UNKNOWN2B || !v.isStandard())
        raise(QStringLiteral("Unknown value representation \"%1\"").arg(vr));
    return e;
}

DcmEVR dictionaryVR(const DcmTagKey &k, const QVariant &value)
{
    // Only a real AttributeSetCollection makes a sequence. Other values take the dictionary VR.
    if (value.canConvert<AttributeSetCollection>() && value.userType() == qMetaTypeId<AttributeSetCollection>())
        return EVR_SQ;
    DcmTag tag(k);
    DcmEVR vr = tag.getEVR();
    // Private or unknown tags have no dictionary VR, so bytes are stored as UN and everything else
    // as LO.
    if (k.isPrivate() || vr == EVR_UNKNOWN || vr == EVR_UN || vr == EVR_UNKNOWN2B) {
        if (value.typeId() == QMetaType::QByteArray) return EVR_UN;
        return EVR_LO;
    }
    // Elements whose VR depends on the context: take the usual one.
    if (vr == EVR_ox) return EVR_OW;
    if (vr == EVR_xs || vr == EVR_lt) return EVR_US;
    if (vr == EVR_px) return EVR_OW;
    if (vr == EVR_na || vr == EVR_up) return EVR_UL;
    return vr;
}

// Drops the values read so far when it is made and when it ends, so a write that fails
// half-way leaves nothing stale either.
struct WriteScope {
    explicit WriteScope(const DataSetState &s) : state(s) { state.forgetValues(); }
    ~WriteScope() { state.forgetValues(); }
    const DataSetState &state;
};

void putValue(DataSetState &s, const DcmTagKey &k, DcmEVR vr, const QVariant &value)
{
    // The cache is cleared both before and after the write, so no read can observe a half-written
    // state.
    const WriteScope write(s);
    DcmItem *item = s.item.get();
    if (k == DCM_SpecificCharacterSet) {
        // Changing the character set re-encodes the texts, so they keep their meaning.
        const QString from = characterSet(s);
        // A null value removes the declared set, which means plain ASCII. Texts are re-encoded to
        // it and raise if they do not fit.
        const QString to = value.isNull() ? QString() : valueToText(value, EVR_CS).trimmed();
        if (from != to) recodeItem(item, from, to);
    }
    DcmTag tag(k);
    // The chosen VR overrides the dictionary's, which is how AddWithVR can store a tag under any
    // standard VR.
    tag.setVR(DcmVR(vr));
    DcmElement *el = nullptr;
    check(DcmItem::newDicomElementWithVR(el, tag), QStringLiteral("Creating element %1").arg(toQ(k.toString())));
    if (!el) raise(QStringLiteral("Creating element %1 failed").arg(toQ(k.toString())));
    // Until insert succeeds, the guard owns the new element, so any raise below frees it and
    // leaves the old element in place.
    std::unique_ptr<DcmElement> guard(el);

    if (vr == EVR_SQ) {
        auto *sq = static_cast<DcmSequenceOfItems *>(el);
        if (value.userType() == qMetaTypeId<AttributeSetCollection>()) {
            const auto items = value.value<AttributeSetCollection>();
            const QString target = characterSet(s);
            for (const AttributeSet &set : items) {
                // Each set is copied into the sequence, so later changes to the script's sets do
                // not reach this item.
                auto *copy = new DcmItem(*set.state()->item);
                const QString from = characterSet(*set.state());
                // Items with their own (0008,0005) keep their bytes. Others are re-encoded so they
                // read correctly under this item's set.
                if (from != target && !copy->tagExists(DCM_SpecificCharacterSet)) {
                    try { recodeItem(copy, from, target); } catch (...) { delete copy; throw; }
                }
                sq->insert(copy);
            }
        } else if (!value.isNull() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty())) {
            raise(QStringLiteral("A sequence needs a collection of data sets (%1)").arg(toQ(k.toString())));
        }
    } else if (value.isNull()) {
        // present, empty
    } else if (isBytesVR(vr) && value.typeId() == QMetaType::QByteArray) {
        const QByteArray b = value.toByteArray();
        if (vr == EVR_OW) {
            // OW is stored as 16-bit words, so a 5-byte array cannot be written and raises.
            if (b.size() % 2) raise(QStringLiteral("OW value of odd length"));
            check(el->putUint16Array(reinterpret_cast<const Uint16 *>(b.constData()), Uint32(b.size() / 2)), QStringLiteral("Writing %1").arg(toQ(k.toString())));
        } else {
            check(el->putUint8Array(reinterpret_cast<const Uint8 *>(b.constData()), Uint32(b.size())), QStringLiteral("Writing %1").arg(toQ(k.toString())));
        }
    } else if (isBinaryNumberVR(vr)) {
        // Every backslash-separated part must parse before anything is written, and this raises
        // TypeMismatch, not DicomError. For example, "1\x" fails on "x". AT parts are not checked
        // here.
        const QString text = valueToText(value, vr);
        if (!text.isEmpty()) {
            for (const QString &part : text.split(QLatin1Char('\\'))) {
                bool ok = false;
                if (vr == EVR_FL || vr == EVR_FD) part.trimmed().toDouble(&ok);
                else if (vr == EVR_AT) ok = true;
                else part.trimmed().toLongLong(&ok);
                if (!ok) {
                    throw AppError(ErrorNumber::TypeMismatch,
                                   QStringLiteral("\"%1\" is no number for %2").arg(part, toQ(k.toString())));
                }
            }
            check(el->putString(text.toLatin1().constData()), QStringLiteral("Writing %1").arg(toQ(k.toString())));
        }
    } else {
        const QString text = valueToText(value, vr);
        QByteArray enc;
        if (charsetAffected(vr)) {
            QString cs = characterSet(s);
            if (!encodeText(text, cs, enc)) {
                // The text needs a wider character set: Latin-1 when that does for an ASCII
                // object, UTF-8 otherwise. The object's other texts are re-encoded.
                const QString target = (kindOf(cs) == CharsetKind::Ascii && isLatin1(text))
                    ? QStringLiteral("ISO_IR 100") : QStringLiteral("ISO_IR 192");
                // The rest of the object is re-encoded first, so existing texts keep their meaning
                // under the new declared set.
                recodeItem(item, cs, target);
                check(item->putAndInsertString(DCM_SpecificCharacterSet, target.toLatin1().constData()),
                      QStringLiteral("Writing the character set"));
                s.inheritedCharset = target;
                encodeText(text, target, enc);
            }
        } else {
            enc = text.toLatin1();
        }
        check(el->putString(enc.constData(), Uint32(enc.size())), QStringLiteral("Writing %1").arg(toQ(k.toString())));
    }
    // OFTrue replaces an existing element with the same tag instead of failing on the duplicate.
    check(item->insert(guard.release(), OFTrue), QStringLiteral("Inserting %1").arg(toQ(k.toString())));

    // The meta header's media storage UIDs must match the data set's, so they are rewritten
    // together with it.
    if (s.meta && k == DCM_SOPInstanceUID)
        check(s.meta->putAndInsertString(DCM_MediaStorageSOPInstanceUID, valueToText(value, EVR_UI).toLatin1().constData()),
              QStringLiteral("Writing the meta header"));
    if (s.meta && k == DCM_SOPClassUID)
        check(s.meta->putAndInsertString(DCM_MediaStorageSOPClassUID, valueToText(value, EVR_UI).toLatin1().constData()),
              QStringLiteral("Writing the meta header"));
    // Groups 0028 and 7FE0 describe and hold the pixels, so the owner's rendered image is out of
    // date after this write.
    if (s.owner && (k.getGroup() == 0x0028 || k.getGroup() == 0x7FE0)) s.owner->invalidateRendering();
}

// OFFalse searches only this item and not nested sequences. A bad tag range raises through key,
// not null.
DcmElement *findElement(const DataSetState &s, long g, long e)
{
    DcmElement *el = nullptr;
    if (!s.item) return nullptr;
    if (s.item->findAndGetElement(key(g, e), el, OFFalse).bad()) return nullptr;
    return el;
}

} // namespace

// Gives callers the exact text that Add would store for a string value, for example ISO dates
// without dashes.
QString Dicom::TextAsWritten(const QString &text, DcmEVR vr) { return valueToText(QVariant(text), vr); }

// ---- AttributeItem -------------------------------------------------------------------

// Whether the value of an element may be kept after it was read. Pixel data and the
// elements describing it can change when an object is decoded in place, sequences are
// handed out as copies that their callers change, and raw bytes are large: those are read
// each time.
static bool keepsValue(int group, const DcmElement *el)
{
    // Nothing from the pixel groups is kept, whatever its VR. An absent element (null el) is kept
    // as a null value.
    if (group == 0x0028 || group == 0x7FE0) return false;
    return !el || (el->ident() != EVR_SQ && !isBytesVR(el->ident()));
}

// Checks the cache under the lock, then reads and converts outside it so slow decodes do not block
// other threads. The result is stored only if no write happened meanwhile.
QVariant AttributeItem::Value() const
{
    const DataSetState &s = *state_;
    // The key packs group and element into one number, so (0010,0020) becomes 0x00100020.
    const quint32 tag = (quint32(group_) << 16) | quint32(element_);
    quint64 generation = 0;
    {
        std::lock_guard lock(s.cacheMutex);
        keepForCurrentItem(s);
        const auto it = s.cachedValues.find(tag);
        if (it != s.cachedValues.end()) return it->second;
        generation = s.cacheGeneration;
    }
    DcmElement *el = findElement(s, group_, element_);
    const QVariant value = el ? elementValue(el, characterSet(s)) : QVariant();
    if (keepsValue(group_, el)) {
        std::lock_guard lock(s.cacheMutex);
        // Not kept when a write came in between.
        if (s.cacheGeneration == generation && s.cachedItem == s.item.get()) s.cachedValues.emplace(tag, value);
    }
    return value;
}

// Dates become ISO text and doubles their shortest form. With joined false only the first value is
// returned, and sequences give an empty string.
QString AttributeItem::ValueText(bool joined) const
{
    const QVariant v = Value();
    if (v.isNull()) return {};
    auto one = [](const QVariant &x) -> QString {
        if (x.typeId() == QMetaType::QDate) return x.toDate().toString(Qt::ISODate);
        if (x.typeId() == QMetaType::Double) return QString::number(x.toDouble(), 'g', QLocale::FloatingPointShortest);
        return x.toString();
    };
    if (v.typeId() == QMetaType::QVariantList) {
        const QVariantList list = v.toList();
        if (list.isEmpty()) return {};
        if (!joined) return one(list.first());
        QStringList parts;
        for (const QVariant &x : list) parts << one(x);
        return parts.join(QLatin1Char('\\'));
    }
    if (v.userType() == qMetaTypeId<AttributeSetCollection>()) return {};
    return one(v);
}

AttributeSetCollection AttributeItem::Sequence() const
{
    // Reads through elementValue directly, bypassing the cache, so each call returns fresh copies
    // of the items.
    DcmElement *el = findElement(*state_, group_, element_);
    if (!el || el->ident() != EVR_SQ) return {};
    return elementValue(el, characterSet(*state_)).value<AttributeSetCollection>();
}

bool AttributeItem::Exists() const { return findElement(*state_, group_, element_) != nullptr; }

// Gives the element's stored VR name, for example "LO", or an empty string when the element is
// absent.
QString AttributeItem::VR() const
{
    DcmElement *el = findElement(*state_, group_, element_);
    if (!el) return {};
    return QString::fromLatin1(DcmVR(el->ident()).getVRName());
}

// Goes through Add, so the VR comes from the dictionary and not from the existing element.
void AttributeItem::setValue(const QVariant &value) { AttributeCollection(state_).Add(group_, element_, value); }

// ---- AttributeCollection -------------------------------------------------------------

AttributeItem AttributeCollection::Item(long group, long element) const
{
    // Called only to raise on an out-of-range tag. No element has to exist.
    key(group, element);
    return AttributeItem(state_, int(group), int(element));
}

void AttributeCollection::Add(long group, long element, const QVariant &value)
{
    const DcmTagKey k = key(group, element);
    // The VR is chosen from the tag and the value, and any earlier element is replaced.
    putValue(*state_, k, dictionaryVR(k, value), value);
}

void AttributeCollection::AddWithVR(long group, long element, const QString &vr, const QVariant &value)
{
    const DcmTagKey k = key(group, element);
    putValue(*state_, k, vrFromText(vr), value);
}

void AttributeCollection::Remove(long group, long element)
{
    const DcmTagKey k = key(group, element);
    // Removing the element invalidates cached values, just as a write does.
    const WriteScope write(*state_);
    state_->item->findAndDeleteElement(k);
    // Only the instance UID is mirrored out of the meta header. Removing SOPClassUID leaves the
    // meta header's class UID in place.
    if (state_->meta && k == DCM_SOPInstanceUID) state_->meta->findAndDeleteElement(DCM_MediaStorageSOPInstanceUID);
}

// Lets callers force a fresh read after the item was changed by other means.
void AttributeCollection::Reread() const { state_->forgetValues(); }

int AttributeCollection::Count() const { return int(state_->item->card()); }

// ---- AttributeSet --------------------------------------------------------------------

AttributeSet::AttributeSet() : state_(newState(std::make_shared<DcmDataset>())) {}

// Keeps a DcmDataset as a dataset so it can still be written as a file. The resolved character set
// is passed as the copy's inherited one.
AttributeSet AttributeSet::Clone() const
{
    std::shared_ptr<DcmItem> copy;
    if (auto *ds = dynamic_cast<DcmDataset *>(state_->item.get())) copy = std::make_shared<DcmDataset>(*ds);
    else copy = std::make_shared<DcmItem>(*state_->item);
    return AttributeSet(newState(copy, characterSet(*state_)));
}

AttributeCollection AttributeSet::Attributes() const { return AttributeCollection(state_); }
QString AttributeSet::CharacterSet() const { return characterSet(*state_); }

// Each property reads through Item().Value(), with its cache and conversions, and writes through
// Add, with the dictionary VR.
#define NAMED(Prop, g, e) \
    QVariant AttributeSet::Prop() const { return Attributes().Item(g, e).Value(); } \
    void AttributeSet::set##Prop(const QVariant &v) { Attributes().Add(g, e, v); }
NAMED(Name, 0x0010, 0x0010)
NAMED(PatientID, 0x0010, 0x0020)
NAMED(Sex, 0x0010, 0x0040)
NAMED(DateOfBirth, 0x0010, 0x0030)
NAMED(StudyDescription, 0x0008, 0x1030)
NAMED(StudyUID, 0x0020, 0x000D)
NAMED(AccessionNumber, 0x0008, 0x0050)
#undef NAMED

// ---- AttributeSetCollection ----------------------------------------------------------

AttributeSet AttributeSetCollection::Item(int index) const
{
    // Indexes are 1-based, so 0 and size()+1 both raise.
    if (index < 1 || index > items_.size())
        throw AppError(9, QStringLiteral("Subscript out of range: item %1 of %2").arg(index).arg(items_.size()));
    return items_.at(index - 1);
}
