// The about box: its controls, its texts in de/en/fr, the value rows and closing by key.
#include "app/WindowInfo.h"
#include "BuildInfo.h"
#include "ControlTable.h"
#include "ShellFixture.h"
#include "TestSupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>

namespace {

class WindowInfoTest : public ShellFixture {
protected:
    // The config is read after the base class has reset the globals, because that reset drops
    // poConfigResources.
    void SetUp() override {
        ShellFixture::SetUp();
        ModuleApp::ReadConfigFile();
    }
};

// Pins the geometry at the start size. In the client area of 550 x 200, btnOk ends at 450 + 80 =
// 530 and 158 + 22 = 180, which leaves 20 pixels to the right and to the bottom; lblData ends at
// 530 as well.
TEST_F(WindowInfoTest, ControlsFollowTheDesign) {
    WindowInfo window;
    EXPECT_EQ(window.Client()->size(), QSize(550, 200));
    TestSupport::ExpectControls(
        &window,
        {{"btnOk", "QPushButton", QRect(450, 158, 80, 22), "RB", "OK"},
         {"lblInfo", "QLabel", QRect(20, 14, 100, 132), "LTB",
          "Programm:\nVersion:\nErstellt am:\nErstellt mit:\nAutor:\nE-Mail:\nWebseite:\n"},
         {"lblData", "QLabel", QRect(130, 14, 400, 132), "LTRB"}});
    EXPECT_EQ(TestSupport::TabOrder(window.btnOk(), 3), QStringList{QStringLiteral("btnOk")});
    EXPECT_EQ(window.Client()->minimumSize(), QSize(550, 200));
    EXPECT_EQ(window.Client()->maximumSize(), QSize(900, 400));
    // The mask drops the vertical bits, so only the horizontal alignment is compared.
    EXPECT_EQ(window.lblInfo()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(window.lblData()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(window.btnOk()->font().pixelSize(), 12);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - Info"));
    EXPECT_NE(window.findChild<QMenuBar*>(), nullptr);
}

// Grows the window by 100 x 50 and checks what each control does with it: btnOk moves by the full
// amount and keeps its size, lblInfo only gets taller (132 + 50 = 182), and lblData grows both
// ways (400 + 100 = 500 wide).
TEST_F(WindowInfoTest, GrowingAndShrinkingKeepsTheLockedDistances) {
    WindowInfo window;
    window.show();
    // The new size is taken relative to the window's own, which need not equal that of the client
    // area.
    const QSize start = window.size();
    window.resize(start + QSize(100, 50));
    // Lets pending layout work finish before the geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.btnOk()->geometry(), QRect(550, 208, 80, 22));
    EXPECT_EQ(window.lblInfo()->geometry(), QRect(20, 14, 100, 182));
    EXPECT_EQ(window.lblData()->geometry(), QRect(130, 14, 500, 182));
    // Going back to the start size must give the first rectangles again, so no rounding or drift
    // may remain from the growth.
    window.resize(start);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.btnOk()->geometry(), QRect(450, 158, 80, 22));
    EXPECT_EQ(window.lblData()->geometry(), QRect(130, 14, 400, 132));
}

TEST_F(WindowInfoTest, TitleCaptionsAndButtonInEachLanguage) {
    struct Case {
        QString language;
        QString title;
        QString button;
        QString captions;
    };
    const QList<Case> cases = {
        {"de", "Zelvo Bildschirmkopie - Info", "OK",
         "Programm:\nVersion:\nErstellt am:\nErstellt mit:\nAutor:\nE-Mail:\nWebseite:\n"},
        {"en", "Zelvo Bildschirmkopie - About", "OK",
         "Program:\nVersion:\nBuilt on:\nBuilt with:\nAuthor:\nE-mail:\nWebsite:\n"},
        {"fr", "Zelvo Bildschirmkopie - À propos", "OK",
         "Programme :\nVersion :\nCréé le :\nCréé avec :\nAuteur :\nCourriel :\nSite web :\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        ModuleApp::psUserLanguage = c.language;
        // Created after the language is set, so this checks the texts a new box starts with;
        // changing the language of an open one is tested separately.
        WindowInfo window;
        EXPECT_EQ(window.windowTitle(), c.title);
        EXPECT_EQ(window.btnOk()->text(), c.button);
        EXPECT_EQ(window.lblInfo()->text(), c.captions);
        EXPECT_EQ(window.lblData()->text(), WindowInfo::DataText());
    }
}

// The box is open while the language changes and picks up the new one when it is activated. "EN"
// after "en" must leave the English title as it is, while "fr" must replace it.
TEST_F(WindowInfoTest, ALanguageChangeShowsOnActivationButNotForLetterCase) {
    ModuleApp::psUserLanguage = QStringLiteral("en");
    WindowInfo window;
    ModuleApp::psUserLanguage = QStringLiteral("EN");
    QEvent activate(QEvent::WindowActivate);
    // sendEvent() delivers at once and does not take ownership, so the box need not be shown and
    // the same event on the stack can be sent twice.
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - About"));
    ModuleApp::psUserLanguage = QStringLiteral("fr");
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvo Bildschirmkopie - À propos"));
}

// Checks the row builders with fixed input first, then the rows of this build. No language is set
// here, and the word for the unknown stage 7 is the German one.
TEST_F(WindowInfoTest, ValueRows) {
    EXPECT_EQ(WindowInfo::VersionText(1, 2, 3, 4, 0, 64),
              QStringLiteral("1.2.3 (4) Development 64-Bit"));
    EXPECT_EQ(WindowInfo::VersionText(2, 0, 0, 0, 3, 32), QStringLiteral("2.0.0 (0) Final 32-Bit"));
    EXPECT_EQ(WindowInfo::VersionText(1, 0, 0, 0, 7, 64),
              QStringLiteral("1.0.0 (0) Unbekannt 64-Bit"));
    EXPECT_EQ(WindowInfo::DateText(QDate(2017, 2, 9)), QStringLiteral("2017-02-09"));
    EXPECT_EQ(WindowInfo::DateText(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    // Month and day are padded to two digits, the year is not: 987 stays three digits long.
    EXPECT_EQ(WindowInfo::DateText(QDate(987, 12, 25)), QStringLiteral("987-12-25"));

    const QStringList rows = WindowInfo::DataText().split(QLatin1Char('\n'));
    // Seven rows, each ended by a line break, split into eight pieces. Being an assertion, it also
    // guards the indexes up to 7 below.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0], QStringLiteral("Zelvo Bildschirmkopie"));
    // The width comes from the pointer size of the test itself: 8 bytes give " 64-Bit".
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(" %1-Bit").arg(sizeof(void*) * 8)))
        << rows[1].toStdString();
    EXPECT_EQ(rows[2], WindowInfo::DateText(App::BuildDate().date()));
    EXPECT_EQ(
        rows[3],
        QStringLiteral("GCC %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__));
    EXPECT_EQ(rows[7], QString());
    // Rows 4 to 6 stand beside the captions for author, e-mail and website; they must hold neither
    // an at sign nor a web address.
    for (qint32 i = 4; i < 7; i++) {
        EXPECT_FALSE(rows[i].contains(QLatin1Char('@'))) << rows[i].toStdString();
        EXPECT_FALSE(rows[i].contains(QStringLiteral("http"))) << rows[i].toStdString();
    }
}

// VersionText() reads the language at the time of the call, so no window is needed for the table.
// Numbers outside the known stages, 7 as well as -1, give the language's word for unknown.
TEST_F(WindowInfoTest, TheStageWordFollowsTheLanguage) {
    struct Case {
        QString language;
        qint32 stage;
        QString version;
    };
    const QList<Case> cases = {
        {"de", 0, "1.2.3 (4) Development 64-Bit"}, {"de", 7, "1.2.3 (4) Unbekannt 64-Bit"},
        {"en", 0, "1.2.3 (4) Development 64-Bit"}, {"en", 2, "1.2.3 (4) Beta 64-Bit"},
        {"en", 7, "1.2.3 (4) Unknown 64-Bit"},     {"fr", 0, "1.2.3 (4) Développement 64-Bit"},
        {"fr", 1, "1.2.3 (4) Alpha 64-Bit"},       {"fr", 2, "1.2.3 (4) Bêta 64-Bit"},
        {"fr", 3, "1.2.3 (4) Finale 64-Bit"},      {"fr", -1, "1.2.3 (4) Inconnu 64-Bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.language + QLatin1Char(' ') + QString::number(c.stage)).toStdString());
        ModuleApp::psUserLanguage = c.language;
        EXPECT_EQ(WindowInfo::VersionText(1, 2, 3, 4, c.stage, 64), c.version);
    }

    // An open box takes the word of the new language with its captions.
    ModuleApp::psUserLanguage = QStringLiteral("de");
    WindowInfo window;
    ModuleApp::psUserLanguage = QStringLiteral("fr");
    // Called directly in place of an activation. It has to renew lblData too, because the stage
    // word inside the version row depends on the language.
    window.SetLanguageSurface();
    EXPECT_EQ(window.lblData()->text(), WindowInfo::DataText());
    EXPECT_TRUE(window.lblData()->text().contains(WindowInfo::VersionText(
        BuildInfo::ciVersionMajor, BuildInfo::ciVersionMinor, BuildInfo::ciVersionPatch,
        BuildInfo::ciVersionNonRelease, BuildInfo::ciReleaseStage, QSysInfo::WordSize)));
}

TEST_F(WindowInfoTest, TheBuildDateIsTheTimeOfThisBuild) {
    const QDateTime built = App::BuildDate();
    EXPECT_EQ(built.timeSpec(), Qt::LocalTime);
    EXPECT_LE(built, QDateTime::currentDateTime());
    // A lower bound that a date left at the epoch would fail.
    EXPECT_GT(built, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
}

TEST_F(WindowInfoTest, ReturnEscapeAndTheButtonClose) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // On the heap, because closing the box deletes it; an object on the stack would be
        // destroyed twice.
        auto* window = new WindowInfo();
        window->show();
        QPointer<WindowInfo> alive(window);
        QTest::keyClick(window, key);
        // Closing hides the box at once but only requests its deletion, so the pointer may still
        // be used here. Sending the deferred deletions then carries it out, which the QPointer
        // shows by turning null.
        EXPECT_FALSE(window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive, nullptr);
    }
    auto* window = new WindowInfo();
    window->show();
    // Only the hiding is checked for the button; the box itself is gone at the latest when
    // TearDown() deletes the windows.
    window->btnOk()->click();
    EXPECT_FALSE(window->isVisible());
}

} // namespace
