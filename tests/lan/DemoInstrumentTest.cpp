// Tests of the demo instrument program: its ports, what the program's LAN side gets from it, its
// refusals and its clean end on SIGTERM and SIGINT.
#include "lan/ClassCheckDevice.h"
#include "lan/ClassSendSCPI.h"

#include "ModuleScreenPicture.h"
#include "ModuleVXI11Answer.h"
#include "config/ModuleAppConfig.h"
#include "config/ModuleWork.h"
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Must stay above kLoopback, whose initialiser copies it: objects at namespace scope in one file
// are initialised in the order of their declaration.
const QString ksLoopback = QStringLiteral("127.0.0.1");
const StructNetworkInterface kLoopback{QStringLiteral("lo"), ksLoopback, QString(),
                                       QStringLiteral("255.0.0.0")};

// The demo instrument as a child process.
class DemoInstrumentTest : public testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a child that the test body never stopped is killed
    // here and cannot outlive its test.
    void TearDown() override {
        if (poProcess.state() != QProcess::NotRunning) {
            poProcess.kill();
            poProcess.waitForFinished(5000);
        }
        // The wait comes before processEvents(), so that events queued by workers as they finish
        // are delivered here and not during the next test.
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
    }

    // Starts the program and reads its ports from its first line.
    void Start(const QStringList& arguments = {}) {
        poProcess.start(QStringLiteral(ZELVO_DEMO_INSTRUMENT), arguments);
        ASSERT_TRUE(poProcess.waitForStarted(5000));
        QElapsedTimer timer;
        timer.start();
        // waitForReadyRead() may return with half a line, so the loop asks canReadLine() instead
        // and waits in slices of 100 ms, about 10 s in total. After a time-out readLine() returns
        // what there is, and the failed match below prints it.
        while (!poProcess.canReadLine() && timer.elapsed() < 10000) {
            poProcess.waitForReadyRead(100);
        }
        const QString line = QString::fromUtf8(poProcess.readLine());
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^Zelvo demo instrument on 127\\.0\\.0\\.1: "
                                              "portmapper port (\\d+), core port (\\d+) "))
                .match(line);
        // An ASSERT leaves just this helper, not the test, so callers wrap Start() in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with both ports at 0.
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        piPortmapPort = match.captured(1).toInt();
        piCorePort = match.captured(2).toInt();
    }

    // The answer to the screen-copy query over the LAN transport, straight to the core port.
    QByteArray ScreenCopy() {
        auto transport = std::make_shared<ClassSendSCPI>();
        transport->SetDevice(kLoopback, ksLoopback, piCorePort, 5000);
        auto data = std::make_shared<QByteArray>();
        // Both flags start as false, so a call that does not set them counts as a failure.
        bool sendOk = false;
        bool receivedOk = false;
        transport->SendSync(QStringLiteral(":DISP:DATA?"), data, true, sendOk, receivedOk, false);
        EXPECT_TRUE(sendOk);
        EXPECT_TRUE(receivedOk);
        return *data;
    }

    // Sends signal and expects the program to end normally with status 0.
    void ExpectCleanEndOn(int signal) {
        // Needs a running child: processId() is 0 without one, and kill() with pid 0 signals the
        // caller's own process group.
        ASSERT_EQ(kill(static_cast<pid_t>(poProcess.processId()), signal), 0);
        ASSERT_TRUE(poProcess.waitForFinished(5000));
        // A signal left to its default action would end the child as CrashExit, so NormalExit
        // shows that the program handled it.
        EXPECT_EQ(poProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(poProcess.exitCode(), 0);
        // Start() has already taken the first line, so this reads what followed it: the stop
        // message has to come next.
        EXPECT_TRUE(poProcess.readAllStandardOutput().startsWith("Zelvo demo instrument stopped"));
    }

    QProcess poProcess;
    qint32 piPortmapPort = 0;
    qint32 piCorePort = 0;
};

TEST_F(DemoInstrumentTest, ThreadedProgramFindsItAndCopiesItsDisplay) {
    ModuleApp::poConfigResources.reset();
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_GT(piPortmapPort, 1024);
    EXPECT_GT(piCorePort, 1024);

    // The device check as the device-selection dialog runs it: GETPORT, then "*IDN?".
    StructDevice device;
    device.sIP(ksLoopback);
    device.sLocalIP(ksLoopback);
    // The check goes in with the portmapper's port and comes back with the core port that GETPORT
    // returned, so iPort differs between device and checked.
    device.iPort = piPortmapPort;
    StructDevice checked;
    bool complete = false;
    QObject receiver;
    {
        // The block ends right after Check(), so the local handle is gone while the answer is
        // still awaited: the running check must not depend on its caller holding it.
        auto check = ClassCheckDevice::Create();
        check->SetCheckComplete(&receiver, [&](ClassCheckDevice&, const StructDevice& result) {
            checked = result;
            complete = true;
        });
        check->Check(device, 2000);
    }
    QElapsedTimer timer;
    timer.start();
    // No event loop runs in a test body, so the test turns it by hand until the callback has set
    // complete or 10 s are over.
    while (!complete && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(complete);
    EXPECT_EQ(checked.iPort, piCorePort);
    EXPECT_EQ(checked.sIDN(), QByteArray("ZELVO,ZDS2102X,ZD2XDEMO01,1.04.2"));

    // The screen copy: the display picture of 800 x 480 at 24 bits in its block.
    EXPECT_EQ(ScreenCopy(),
              ModuleVXI11Answer::CreateBlock(ModuleScreenPicture::DisplayBitmap(800, 480)) + "\n");

    ExpectCleanEndOn(SIGTERM);
}

TEST_F(DemoInstrumentTest, SavesItsBitmapServesItWithAFlippedPixelAndEndsOnSigint) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("display.bmp"));
    ASSERT_NO_FATAL_FAILURE(Start({QStringLiteral("--save-bitmap"), file,
                                   QStringLiteral("--flip-pixel"), QStringLiteral("400,240")}));
    // Opened as soon as Start() returns, so the program must have written the file before it
    // prints its port line.
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bitmap = saved.readAll();
    // The saved file holds the unchanged picture although --flip-pixel is given; the flip shows up
    // in the served copy alone.
    EXPECT_EQ(bitmap, ModuleScreenPicture::DisplayBitmap(800, 480));

    const QByteArray served = ScreenCopy();
    // A definite-length block header: 7 digits follow, and they give 1152054 bytes, which is 800 *
    // 480 * 3 = 1152000 bytes of pixels plus 54 bytes of BMP headers.
    const QByteArray header = "#71152054";
    // The extra byte is the newline after the block; mid() below cuts it off together with the
    // header.
    ASSERT_EQ(served.size(), header.size() + bitmap.size() + 1);
    QImage expected;
    QImage got;
    ASSERT_TRUE(expected.loadFromData(bitmap, "BMP"));
    ASSERT_TRUE(got.loadFromData(served.mid(header.size(), bitmap.size()), "BMP"));
    for (qint32 y = 0; y < 480; ++y) {
        for (qint32 x = 0; x < 800; ++x) {
            // The complement inverts the alpha byte too, so the comparison masks both sides to the
            // 24 colour bits: 0xFFFFFFFF becomes 0x00000000, and 0 is compared.
            const QRgb want = x == 400 && y == 240 ? ~expected.pixel(x, y) : expected.pixel(x, y);
            ASSERT_EQ(got.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        }
    }
    ExpectCleanEndOn(SIGINT);
}

TEST_F(DemoInstrumentTest, RefusesWhatWouldLeaveLoopbackOrNeedRoot) {
    // Several rows sit right at a limit: 1024 is still refused and 65536 no longer fits 16 bits,
    // while column 800 is one past the last, 799. The bitmap path cannot be created because
    // /dev/null is not a folder.
    const QList<QStringList> refused = {
        {QStringLiteral("--address"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("--address"), QStringLiteral("0.0.0.0")},
        {QStringLiteral("--address"), QStringLiteral("localhost")},
        {QStringLiteral("--portmap-port"), QStringLiteral("111")},
        {QStringLiteral("--core-port"), QStringLiteral("1024")},
        {QStringLiteral("--core-port"), QStringLiteral("65536")},
        {QStringLiteral("--core-port"), QStringLiteral("12x")},
        {QStringLiteral("--core-port")},
        {QStringLiteral("--unknown"), QStringLiteral("1")},
        {QStringLiteral("--save-bitmap"), QStringLiteral("/dev/null/display.bmp")},
        {QStringLiteral("--flip-pixel"), QStringLiteral("800,0")},
        {QStringLiteral("--flip-pixel"), QStringLiteral("0,-1")},
        {QStringLiteral("--flip-pixel"), QStringLiteral("1")},
    };
    for (const QStringList& arguments : refused) {
        QProcess process;
        process.start(QStringLiteral(ZELVO_DEMO_INSTRUMENT), arguments);
        // No signal is sent here: the program has to end by itself. The wait also returns false
        // when the program could not be started.
        ASSERT_TRUE(process.waitForFinished(5000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(process.exitCode(), 0) << arguments.join(' ').toStdString();
        // Empty output means that the refusal came before the port line, which a caller would take
        // as a sign of a running instrument.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(process.readAllStandardError().startsWith("zelvo-demo-instrument: "));
    }
}

} // namespace
