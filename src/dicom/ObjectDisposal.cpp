#include "dicom/ObjectDisposal.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <malloc.h>

namespace Dicom {

namespace {

// The disposal thread and an object living on it that the work is posted to. Made on first
// use; before the application ends its pending work is done and it stops, so nothing is
// freed while the toolkit's globals go away.
struct Disposal {
    QThread thread;
    QObject context;
};

QMutex g_mutex;
Disposal *g_disposal = nullptr;

void stopDisposal()
{
    Disposal *d = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        d = g_disposal;
        g_disposal = nullptr;
    }
    if (!d) return;
    d->thread.quit();
    d->thread.wait();
    delete d;
}

Disposal *disposal()
{
    QMutexLocker lock(&g_mutex);
    if (!g_disposal && QCoreApplication::instance()) {
        g_disposal = new Disposal;
        g_disposal->thread.setObjectName(QStringLiteral("object disposal"));
        g_disposal->context.moveToThread(&g_disposal->thread);
        g_disposal->thread.start(QThread::LowPriority);
        qAddPostRoutine(stopDisposal);
    }
    return g_disposal;
}

} // namespace

void FreeLater(QList<ViewerImagePtr> objects)
{
    Disposal *d = disposal();
    if (!d) return;
    // Only what this list holds last goes: an object held elsewhere too stays an object of
    // this thread.
    QList<ViewerImagePtr> last;
    for (ViewerImagePtr &object : objects)
        if (object && object.use_count() == 1 && object->thread() == QThread::currentThread()) {
            object->moveToThread(&d->thread);
            last << std::move(object);
        }
    objects.clear();
    if (last.isEmpty()) return;
    auto batch = std::make_shared<QList<ViewerImagePtr>>(std::move(last));
    QMetaObject::invokeMethod(
        &d->context,
        [batch] {
            QList<ViewerImagePtr> dying = std::move(*batch);
            dying.clear();
            // The pixel buffers of a large study leave big holes that the allocator would
            // otherwise keep for the process.
            malloc_trim(0);
        },
        Qt::QueuedConnection);
}

void GiveLargeBlocksBack()
{
    // A fixed threshold also stops the allocator from raising it after the first such block
    // is freed (which would put every later pixel buffer on the heap).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void WaitUntilFreed()
{
    Disposal *d = disposal();
    if (!d) return;
    QMetaObject::invokeMethod(&d->context, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace Dicom
