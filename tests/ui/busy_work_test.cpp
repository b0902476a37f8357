// Long work off the GUI thread: the GUI thread goes on handling events (here
// a timer's) while the work runs, under the busy cursor, and the work's
// error comes back to the caller. Copy, Save and the result window take
// that way.
#include "app/ui/busy_work.h"

#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QtTest/QTest>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/exceptions.h"
#include "tests/ui/ui_support.h"

namespace clarovex::test {
namespace {

using namespace std::chrono_literals;

// The work waits for the GUI thread's timer: it can end only while the GUI
// thread handles events.
TEST(BusyWork, TheGuiThreadHandlesEventsUnderTheBusyCursorWhileTheWorkRuns) {
    std::promise<void> tick;
    std::future<void> ticked = tick.get_future();
    Qt::CursorShape during = Qt::ArrowCursor;
    bool ranElsewhere = false;
    const std::thread::id gui = std::this_thread::get_id();
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QApplication::overrideCursor() != nullptr) {
            during = QApplication::overrideCursor()->shape();
        }
        tick.set_value();
    });
    timer.start(0);
    RunBusy([&] {
        ranElsewhere = std::this_thread::get_id() != gui;
        ASSERT_EQ(ticked.wait_for(10s), std::future_status::ready) << "the GUI thread was blocked";
    });
    EXPECT_TRUE(ranElsewhere);
    EXPECT_EQ(during, Qt::BusyCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyWork, TheWorksErrorIsRaisedAgainAsItWas) {
    try {
        RunBusy([] { throw EInvalidGraphic("no pixels"); });
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message, "no pixels");
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Work that ends at once returns too.
    int ran = 0;
    RunBusy([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

using BusyWindow = WindowTest;

// Copy, Save and the result window convert the whole source off the GUI
// thread: a timer of the GUI thread fires while they run, under the busy cursor.
TEST_F(BusyWindow, CopySaveAndTheResultWindowConvertOffTheGuiThread) {
    OpenScan("big.bmp", TFileKind::fkBmp, 2400, 2400);
    const std::string target = Path("out.png");
    TOnModal<QFileDialog> dialog(
        [&](QFileDialog* d) { ChooseFile(d, QString::fromStdString(target)); });
    const struct {
        const char* Name;
        std::function<void()> Command;
        std::function<bool()> Done;
    } commands[] = {
        {"copy", [&] { Probe().CopyItem()->trigger(); },
         [] { return QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"); }},
        {"save", [&] { Probe().SaveButton()->click(); },
         [&] { return QFile::exists(QString::fromStdString(target)); }},
        {"result window", [&] { Form().ShowResultWindow(); },
         [&] { return Result().ImageR->Picture().Width() == 2400; }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.Name);
        int ticks = 0;
        bool busy = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            busy = busy || (QApplication::overrideCursor() != nullptr &&
                            QApplication::overrideCursor()->shape() == Qt::BusyCursor);
        });
        timer.start(1);
        command.Command();
        timer.stop();
        EXPECT_TRUE(command.Done());
        EXPECT_TRUE(busy) << ticks << " ticks";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

}  // namespace
}  // namespace clarovex::test
