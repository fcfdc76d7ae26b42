#pragma once
// Internal helpers of the DICOM layer (not part of the public API).
#include "platform/AppError.h"

#include <QString>
#include <QByteArray>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QVariant>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

class ViewerImage;

namespace Dicom {

struct DataSetState {
    std::shared_ptr<DcmItem> item;   // the data set (aliasing a DcmFileFormat for images)
    DcmMetaInfo *meta = nullptr;     // meta header of an image, else null
    ViewerImage *owner = nullptr;    // the image to notify of changes, else null
    QString inheritedCharset;        // character set of the parent (sequence item copies)

    // Values already read (see cachedValue in AttributeCollection.cpp), valid for `cachedItem`
    // only; every write through this layer drops them.
    mutable std::mutex cacheMutex;
    mutable quint64 cacheGeneration = 0;
    mutable const DcmItem *cachedItem = nullptr;
    mutable bool charsetKnown = false;
    mutable QString cachedCharset;
    mutable std::unordered_map<quint32, QVariant> cachedValues;
    void forgetValues() const;
};

std::shared_ptr<DataSetState> newState(std::shared_ptr<DcmItem> item, const QString &charset = {});

// Character set of the state's texts (its own (0008,0005), else the inherited one).
QString characterSet(const DataSetState &s);
QString decodeText(const QByteArray &raw, const QString &charset);
bool charsetAffected(DcmEVR vr);
// A text as Add writes it for the VR (a date typed as YYYY-MM-DD, a time as HH:MM:SS, in
// the DICOM form), so it can be checked before it is written.
QString TextAsWritten(const QString &text, DcmEVR vr);
// Converts every text of the item (and nested items without their own (0008,0005)) from
// one character set to another. Raises when a text cannot be written in the target.
void recodeItem(DcmItem *item, const QString &from, const QString &to);

// Raises AppError(DicomError) with the description and, when bad, the condition text.
[[noreturn]] void raise(const QString &description);
void check(const OFCondition &cond, const QString &what);

// Runs work on a worker thread while the calling thread waits in a local event loop
// (when it is the application's thread and an application exists); returns its result or
// rethrows its exception.
void runBlocking(const std::function<void()> &work);

// Work of the calling thread that overlaps the next runBlocking of this thread: the task
// runs there once the worker has started, before the caller waits for it. It runs at most
// once, and not at all when the scope ends without such a call. It must not let events run;
// an exception from it is raised after the worker ended, unless the work raised too.
class WhileBlocked {
public:
    explicit WhileBlocked(std::function<void()> task);
    ~WhileBlocked();
    WhileBlocked(const WhileBlocked &) = delete;
    WhileBlocked &operator=(const WhileBlocked &) = delete;

private:
    std::function<void()> *previous_;
    std::function<void()> task_;
};

QString toQ(const OFString &s);
OFString toOF(const QString &s);

}
