// Tests of the dialog's LAN search in the network-namespace lab.
#include "SelectDeviceFixture.h"

#include "ClassLogCapture.h"
#include "ClassNamespaceLab.h"
#include "ClassVXI11Instrument.h"
#include "TestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

namespace {

using namespace SelectDeviceTest;
using Host = ClassNamespaceLab::EnumHost;
using Instrument = ClassVXI11Instrument;

// Runs the dialog's LAN search with its real worker threads against two instrument doubles in
// separate network namespaces. The fixture builds the lab, moves the test thread into the PC
// namespace and opens the dialog there. A test then starts a search, pumps the event loop until
// the search and its checks are over, and compares the listed rows and the captured log lines with
// the constants below. The last two tests close or delete the dialog while work is still running.
const QString ksPC = ClassNamespaceLab::Address(Host::PC);
const QString ksInstrument1 = ClassNamespaceLab::Address(Host::Instrument1);
const QString ksInstrument2 = ClassNamespaceLab::Address(Host::Instrument2);
const QString ksIdentity1 = QStringLiteral("ZELVO,RTB2004,111,1.0");
const QString ksIdentity2 = QStringLiteral("Zelvo,RTM3004,222,2.0"); // the maker word in mixed case

// Ties the lab's lifetime to one test. GoogleTest calls TearDown even after SetUp was skipped or
// failed, so the teardown has to cope with an empty poInside and with instruments that were not
// started.
class DialogSearchLab : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // An empty string means the lab exists. Otherwise it holds the reason, and the test is
        // skipped instead of failed, because a machine may not permit namespaces.
        const QString unavailable = poLab.CreateOrSkipReason();
        if (!unavailable.isEmpty()) {
            GTEST_SKIP() << unavailable.toStdString();
        }
        QString reason;
        ASSERT_TRUE(poLab.StartInstruments(paInstruments, reason)) << reason.toStdString();
        paInstruments[0].SetIdentity(ksIdentity1);
        paInstruments[1].SetIdentity(ksIdentity2);
        // The UI thread stays in the PC namespace for the whole test, so every worker it starts
        // (searches and checks) starts there; the interface list is the namespace's own.
        ModuleNetwork::SetInterfaceListProvider({});
        // The optional lets TearDown pick the moment of leaving the namespace, independent of the
        // fixture's own destruction.
        poInside.emplace(poLab, Host::PC, reason);
        ASSERT_TRUE(poInside->Entered()) << reason.toStdString();
        ASSERT_TRUE(poLab.InPCNamespace(reason)) << reason.toStdString();
    }
    void TearDown() override {
        DialogFixture::TearDown();
        // The thread leaves the PC namespace before the instruments stop and the lab is destroyed,
        // so it does not sit in a namespace that is being taken down.
        poInside.reset();
        for (Instrument& instrument : paInstruments) {
            instrument.Stop();
        }
        poLab.Destroy();
    }

    // Runs one search to its end and the end of every check it started; the progress bar's
    // values on the way are recorded.
    void Search(bool shift) {
        // Needs a dialog that is already open. The check right after the start relies on the
        // searching state being set before StartLANSearch returns.
        pwndDialog->StartLANSearch(shift);
        ASSERT_TRUE(pwndDialog->IsSearchingLAN());
        ASSERT_TRUE(ProcessEventsUntil(
            [this] {
                // The bar is sampled whenever the condition is evaluated, so values between two
                // evaluations go unseen.
                const QProgressBar* bar = pwndDialog->prgLANSearch();
                piProgressMin = qMin(piProgressMin, bar->value());
                piProgressMax = qMax(piProgressMax, bar->value());
                // Both parts are needed: the search can be over while workers are still checking
                // found devices, and their rows would then be missing.
                return !pwndDialog->IsSearchingLAN() && ModuleWorker::Running() == 0;
            },
            15000));
        // One more pass delivers what the last worker queued for the UI thread just before it
        // ended.
        QCoreApplication::processEvents();
    }

    // The rows of the LAN list as "address port identity network".
    QStringList Rows() const {
        // The identity is taken from the item's user data, not from the visible text of column 2.
        // An expected list must be written in the sorted order produced below.
        QStringList rows;
        const QTreeWidget* list = pwndDialog->lstLANDevices();
        for (qint32 i = 0; i < list->topLevelItemCount(); i++) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows << QStringList{item->text(0), item->text(1),
                                item->data(2, Qt::UserRole).toString(), item->text(3)}
                        .join(QLatin1Char(' '));
        }
        // The instruments answer in no fixed order, so sorting keeps the comparison independent of
        // timing.
        rows.sort();
        return rows;
    }

    ClassNamespaceLab poLab;
    std::array<Instrument, 2> paInstruments;
    std::optional<ClassNamespaceLab::Inside> poInside;
    ClassLogCapture poLog;
    // Both extremes start at 0 and are not reset between searches. The minimum therefore changes
    // only for a negative value, and the maximum covers the searches of the test so far.
    qint32 piProgressMin = 0;
    qint32 piProgressMax = 0;
};

// Built from the constants above, which is sound because objects in one source file are
// initialised in the order of their definitions.
const QString ksRow1 =
    ksInstrument1 + QStringLiteral(" 1024 ") + ksIdentity1 + QStringLiteral(" ") + ksPC;
const QString ksRow2 =
    ksInstrument2 + QStringLiteral(" 1025 ") + ksIdentity2 + QStringLiteral(" ") + ksPC;

TEST_F(DialogSearchLab, ThreadedSearchListsBothInstrumentsOnceEachAlsoAfterASecondSearch) {
    WindowSelectDevice* dialog = Open();
    Search(false);
    EXPECT_EQ(Rows(), (QStringList{ksRow1, ksRow2}));
    EXPECT_EQ(dialog->lblLANDevices()->text(), QStringLiteral("Gefundene &Geräte: 2"));
    EXPECT_EQ(dialog->prgLANSearch()->maximum(), 300);
    EXPECT_GE(piProgressMin, 0);
    EXPECT_LE(piProgressMax, 300);
    // Shows that the bar was seen moving; without it the two range checks would also pass for a
    // bar that stayed at 0.
    EXPECT_GT(piProgressMax, 0);
    const QStringList texts = poLog.TakeTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Die Suche nach LAN-Geräten wurde gestartet.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Geräte werden im Netzwerk ") + ksPC +
                               QStringLiteral(" gesucht.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Gerät ") + ksInstrument1 +
                               QStringLiteral(" in Netzwerk ") + ksPC +
                               QStringLiteral(" gefunden.")));
    EXPECT_EQ(texts.count(QStringLiteral("Die Suche nach LAN-Geräten wurde beendet.")), 1);

    // The list must come out the same, with two rows and not four: a repeated search may not add
    // its finds to the old ones.
    Search(false);
    EXPECT_EQ(Rows(), (QStringList{ksRow1, ksRow2}));
    EXPECT_LE(piProgressMax, 300);
    // The bar returns to 0 only some time after the search, so the test waits for the progress
    // timer to stop before reading it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !dialog->timSearchProgress()->isActive(); }, 7000));
    EXPECT_EQ(dialog->prgLANSearch()->value(), 0);
}

TEST_F(DialogSearchLab, ThreadedForeignIdentityIsRejectedWithItsLineAndListedWithShift) {
    const QString foreign = QStringLiteral("OTHER,X1,9,1.0");
    // Replaces the identity given in SetUp, before the dialog opens, so both searches meet the
    // foreign one.
    paInstruments[1].SetIdentity(foreign);
    Open();
    Search(false);
    EXPECT_EQ(Rows(), QStringList{ksRow1});
    const QStringList texts = poLog.TakeTexts();
    EXPECT_EQ(texts.count(QStringLiteral("Gerät wurde nicht erkannt, IP: ") + ksInstrument2 +
                          QStringLiteral(" - IDN >") + foreign + QStringLiteral("<")),
              1)
        << texts.join(QLatin1Char('\n')).toStdString();
    // The same instrument and identity, now with shift: the row rejected a moment ago is listed
    // next to the first.
    Search(true);
    EXPECT_EQ(Rows(), (QStringList{ksRow1, ksInstrument2 + QStringLiteral(" 1025 ") + foreign +
                                               QStringLiteral(" ") + ksPC}));
}

TEST_F(DialogSearchLab, ThreadedTheUsersRowStaysSelectedWhileChecksCompleteAndIsHandedOver) {
    // The second instrument answers late, after the user has chosen the first.
    paInstruments[1].AddFault({Instrument::EnumFault::Stall, Instrument::EnumProcedure::GetPort,
                               Instrument::cuProgramPortmap, 1500});
    StructDevice current;
    current.sIP(QStringLiteral("10.213.7.9"));
    current.iPort = 1024;
    current.sLocalIP(ksPC);
    current.sIDN(QStringLiteral("ZELVO,OLD,1,1"));
    WindowSelectDevice* dialog = Open(current);
    QTreeWidget* list = dialog->lstLANDevices();
    dialog->StartLANSearch(false);
    // No events have been processed since the start, so this row comes from StartLANSearch itself
    // and not from a worker.
    ASSERT_EQ(list->topLevelItemCount(), 1); // the current device, listed again and selected
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    // The stalled second instrument leaves a gap in which the list holds just the current device
    // and the first instrument; the user's choice has to fall into it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return list->topLevelItemCount() == 2; }, 8000));
    ASSERT_EQ(list->topLevelItem(1)->text(0), ksInstrument1);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0)); // a passing check moves nothing
    list->setCurrentItem(list->topLevelItem(1));           // the user's choice
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return !dialog->IsSearchingLAN() && ModuleWorker::Running() == 0; }, 15000));
    QCoreApplication::processEvents();
    // The late row is appended as the third, and the selection must still be on the second.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
    EXPECT_TRUE(list->topLevelItem(1)->isSelected());
    Tick();
    dialog->btnSelect()->click();
    ASSERT_EQ(puHandOver.piCalls, 1);
    // Address, port and identity must be those of the chosen row, not of the record the dialog was
    // opened with.
    EXPECT_EQ(puHandOver.puDevice.sIP(), ksInstrument1.toUtf8());
    EXPECT_EQ(puHandOver.puDevice.iPort, 1024);
    EXPECT_EQ(puHandOver.puDevice.sIDN(), ksIdentity1.toUtf8());
}

TEST_F(DialogSearchLab, ThreadedClosingDuringASearchHidesAndClosesWhenItEnds) {
    WindowSelectDevice* dialog = Open();
    dialog->StartLANSearch(false);
    // The condition is constantly false, so this call just pumps events for its full time and its
    // result carries no meaning.
    ProcessEventsUntil([] { return false; }, 300);
    dialog->close();
    // Closing during a search only hides the dialog; the object lives on until the search has
    // ended, which the wait below observes through the guarded pointer.
    EXPECT_FALSE(pwndDialog.isNull());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->IsClosing());
    ASSERT_TRUE(ProcessEventsUntil([this] { return pwndDialog.isNull(); }, 12000));
    // Checks still running after the close report to nobody.
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(12000));
    QCoreApplication::processEvents();
}

TEST_F(DialogSearchLab, ThreadedDeletingTheDialogDuringASearchLeavesNoLateTouch) {
    WindowSelectDevice* dialog = Open();
    dialog->StartLANSearch(false);
    // Found devices are queued to the dialog and checks are running when it goes.
    ASSERT_TRUE(ProcessEventsUntil(
        [this] { return poLog.Texts().filter(QStringLiteral("TCP 'GetPort'-Anfrage")).size() > 0; },
        5000));
    // Unlike close, this destroys the dialog at once, with no waiting for the search.
    delete dialog;
    ASSERT_TRUE(ModuleWorker::WaitForWorkers(12000));
    // Deliveries queued by the workers are processed now, after the deletion; one still aimed at
    // the dialog would touch freed memory here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pwndDialog.isNull());
}

} // namespace
