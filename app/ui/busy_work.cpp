/*
 * Starts a thread for the work, runs a local event loop without user input until the thread posts
 * its quit, then joins and rethrows.
 */
#include "app/ui/busy_work.h"

#include <QApplication>
#include <QEventLoop>
#include <exception>
#include <thread>

namespace clarovex {

void RunBusy(const std::function<void()>& work) {
    // The destructor restores the cursor also when the rethrow leaves the function.
    struct TBusyCursor {
        TBusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
        ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    } cursor;
    QEventLoop loop;
    // Written by the worker and read only after join, so it needs no lock.
    std::exception_ptr error;
    std::thread thread([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Posted: handled once the loop runs, also when the work ends first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace clarovex
