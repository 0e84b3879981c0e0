// Tests of the automatic selection of the stored LAN instrument against the VXI-11 test
// instrument on loopback: the stored core port is asked for its identity, and the completion
// activates the instrument only when the identity matches and no device was chosen meanwhile.
#include "config/ModuleAppConfig.h"
#include "config/ModuleAutoSelect.h"

#include "ClassLogCapture.h"
#include "ClassVXI11Instrument.h"
#include "TestSupport.h"
#include "config/ClassIniFile.h"
#include "config/ModuleWork.h"
#include "lan/ClassCheckDevice.h"
#include "transport/ModuleWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ModuleAutoSelect;

const QString ksIdentity = QStringLiteral("ZELVO,RTB2004,1234567890,01.500");

class AutoSelectLANTest : public testing::Test {
protected:
    void SetUp() override {
        // The flag is static and may be left over from another test. If it were set, the
        // completion would activate nothing.
        ModuleWork::pfSelectedDevice = false;
        ModuleApp::poConfigResources.reset();
        ClassVXI11Instrument::StructConfig config;
        QString reason;
        // The instrument must run before the settings are stored, because its port is known only
        // then and goes into the device port below.
        ASSERT_TRUE(poInstrument.Start(config, reason)) << reason.toStdString();
        poInstrument.SetIdentity(ksIdentity);
        Store(csKeyAutoSelect, "1");
        Store(csKeyInterface, "LAN");
        Store(csKeyDeviceIP, "127.0.0.1");
        Store(csKeyDevicePort, QString::number(poInstrument.CorePort()));
        Store(csKeyLocalIP, "127.0.0.1");
        // Written in lower case on purpose of the comparison: the instrument answers "ZELVO", and
        // the stored name must match regardless of case.
        Store(csKeyManufactur, "zelvo");
        Store(csKeyProduct, "RTB2004");
        Store(csKeySerialNumber, "1234567890");
    }
    // Workers may still be talking to the instrument, so they finish before it stops. The events
    // they posted are then delivered while the fixture's members still exist.
    void TearDown() override {
        EXPECT_TRUE(ModuleWorker::WaitForWorkers(10000));
        QCoreApplication::processEvents();
        poInstrument.Stop();
        ModuleWork::pfSelectedDevice = false;
    }

    void Store(const QString& key, const QString& value) {
        poUser.SetValue(csSection, key, value, true);
    }

    // The main window's LAN branch and completion; beforeCompletion runs when the answer is in.
    // The activated records.
    QVector<StructDevice> Run(const std::function<void()>& beforeCompletion = {}) {
        EXPECT_EQ(DeviceAutoSelect(poUser), EnumAutoSelect::LAN);
        QVector<StructDevice> activated;
        bool completed = false;
        // Declared after the list and the flag that the callback refers to, so it is destroyed
        // before them.
        QObject receiver;
        {
            // The local handle goes out of scope at the end of this block, before the wait loop
            // starts. A check that still runs then must not depend on the caller to keep it alive.
            auto check = ClassCheckDevice::Create();
            check->SetCheckComplete(
                &receiver, [&](ClassCheckDevice& sender, const StructDevice& device) {
                    sender.Unbind();
                    if (beforeCompletion) {
                        beforeCompletion();
                    }
                    DeviceAutoSelectLANComplete(poUser, device,
                                                [&](const StructDevice& record, bool autoSelect) {
                                                    EXPECT_TRUE(autoSelect);
                                                    activated.append(record);
                                                });
                    completed = true;
                });
            // The record comes from the stored settings, as at program start, so storing and
            // reading them back are covered too.
            check->CheckIDN(DeviceAutoSelectLANRecord(poUser), ciCheckTimeOut);
        }
        QElapsedTimer timer;
        timer.start();
        // The completion arrives through this thread's event loop, so waiting must process events;
        // sleeping would block it. After ten seconds the loop gives up, and the check below fails
        // instead of the test hanging.
        while (!completed && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_TRUE(completed);
        return activated;
    }

    // The log line for a received identity. It is expected even when the instrument is then not
    // activated, since the answer is logged independently of the comparison.
    QString AnswerLine(const QString& identity) const {
        return QStringLiteral("IDN-Antwort von Gerät 127.0.0.1:") +
               QString::number(poInstrument.CorePort()) + QStringLiteral(" erhalten - IDN >") +
               identity + QStringLiteral("<");
    }

    ClassVXI11Instrument poInstrument;
    ClassLogCapture poLog;
    ClassIniFile poUser;
};

TEST_F(AutoSelectLANTest, ThreadedStoredInstrumentIsSelectedAgain) {
    const QVector<StructDevice> activated = Run();
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0].iPort, poInstrument.CorePort());
    EXPECT_EQ(activated[0].sIDNSerial(), "1234567890");
    EXPECT_TRUE(activated[0].fIDNValid);
    EXPECT_EQ(poLog.Texts().last(), AnswerLine(ksIdentity));
}

TEST_F(AutoSelectLANTest, ThreadedAnotherIdentityIsLeftAlone) {
    // Only the serial number differs from the stored one. The same maker and model are not enough
    // to activate the instrument.
    poInstrument.SetIdentity(QStringLiteral("ZELVO,RTB2004,999,01.500"));
    EXPECT_TRUE(Run().isEmpty());
    EXPECT_EQ(poLog.Texts().last(), AnswerLine(QStringLiteral("ZELVO,RTB2004,999,01.500")));
}

TEST_F(AutoSelectLANTest, ThreadedDeviceChosenDuringThePendingCheckIsKept) {
    // The identity matches here, so the flag alone prevents the activation. It is set between the
    // answer and the completion, which must therefore read it at the end and not when the check
    // starts.
    EXPECT_TRUE(Run([] { ModuleWork::pfSelectedDevice = true; }).isEmpty());
    EXPECT_EQ(poLog.Texts().last(), AnswerLine(ksIdentity));
}

// Without an identity one line after the query says why: the check's, or the transport's error
// for an answer beyond the identity's bound; the completion adds no contradicting answer line.
TEST_F(AutoSelectLANTest, ThreadedNoIdentityGivesOneClearLine) {
    const QString target = QStringLiteral("127.0.0.1:") + QString::number(poInstrument.CorePort());
    // The call of arg belongs to the last piece only, so the limit is filled in before the pieces
    // are joined.
    const QString tooLarge = ClassLogCapture::ErrorText(
        QStringLiteral("ClassSendSCPI.SendVXIDeviceRead: Die Antwort von ") + target +
        QStringLiteral(" ist größer als %1 Bytes, das Einlesen wurde abgebrochen.")
            .arg(ClassCheckDevice::ciIDNAnswerSizeMax));
    const QString none =
        QStringLiteral("Keine IDN-Antwort von Gerät ") + target + QStringLiteral(" erhalten.");
    struct Case {
        const char* name;
        std::function<void(ClassVXI11Instrument&)> setUp;
        QString line;
    };
    // 14 characters in front and 12500 digits make 12514 bytes, more than the check accepts for an
    // identity.
    const QString longIdentity =
        QStringLiteral("ZELVO,RTB2004,") + QString(12500, QLatin1Char('7'));
    // The long answer must give the same message whether it comes in one read or in 13 reads of up
    // to 1000 bytes, so splitting it must not get past the limit.
    const Case cases[] = {
        {"12.5 kB in one read",
         [&](ClassVXI11Instrument& instrument) { instrument.SetIdentity(longIdentity); }, tooLarge},
        {"12.5 kB in reads of 1000 bytes",
         [&](ClassVXI11Instrument& instrument) {
             instrument.SetIdentity(longIdentity);
             instrument.SetReadChunkSize(1000);
         },
         tooLarge},
        {"no answer",
         [](ClassVXI11Instrument& instrument) {
             ClassVXI11Instrument::StructFault silent;
             silent.eFault = ClassVXI11Instrument::EnumFault::Silent;
             silent.eProcedure = ClassVXI11Instrument::EnumProcedure::DeviceRead;
             instrument.AddFault(silent);
         },
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's fault and read size. The long identity may remain for the
        // last case, because there the read gets no answer at all.
        poInstrument.ClearFaults();
        poInstrument.SetReadChunkSize(0);
        c.setUp(poInstrument);
        poLog.Clear();
        EXPECT_TRUE(Run().isEmpty());
        const QStringList texts = poLog.Texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(),
                  QStringLiteral("IDN-Abfrage an Gerät ") + target + QStringLiteral(" gesendet."));
        // Everything after the query line is joined and compared, so a second message would fail
        // the test just as a wrong one would.
        EXPECT_EQ(texts.mid(1).join(QLatin1Char('\n')), c.line);
    }
}

TEST_F(AutoSelectLANTest, ThreadedSilentPortSelectsNothing) {
    // Nothing answers on the stored port any more. The check must still complete, with the message
    // about the missing answer and without activating anything.
    poInstrument.Stop();
    EXPECT_TRUE(Run().isEmpty());
    EXPECT_TRUE(poLog.Texts().last().startsWith(QStringLiteral("Keine IDN-Antwort von Gerät ")));
}

} // namespace
