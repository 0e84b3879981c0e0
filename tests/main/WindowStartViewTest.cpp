// The main window's view, saving and copying: painting on black at every scale, zoom sizing, the
// device rows, Save through the dialog interface and the clipboard.
#include "WindowStartFixture.h"

#include "main/ControlCanvas.h"

#include <QDir>
#include <QTest>

using namespace MainTest;

namespace {

bool AllBlack(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); y++) {
        for (int x = area.left(); x <= area.right(); x++) {
            if ((image.pixel(x, y) & 0xFFFFFF) != 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST_F(WindowStartTest, CanvasIsBlackBeforeTheFirstCopy) {
    const QImage canvas = Window().cnvScreencopy()->grab().toImage();
    EXPECT_EQ(canvas.size(), QSize(800, 480));
    EXPECT_TRUE(AllBlack(canvas, canvas.rect()));
}

TEST_F(WindowStartTest, PaintThreadedFitsOriginalAndZoomsWithBlackMargins) {
    ASSERT_TRUE(poInstrument.SetScreenCopySize(200, 100));
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    const QImage picture = Window().Picture();
    ASSERT_EQ(picture.size(), QSize(200, 100));
    // Fit: 200 x 100 in 800 x 480 is drawn 800 x 400, centred between black bands.
    QImage canvas = Window().cnvScreencopy()->grab().toImage();
    EXPECT_TRUE(AllBlack(canvas, QRect(0, 0, 800, 40)));
    EXPECT_TRUE(AllBlack(canvas, QRect(0, 440, 800, 40)));
    EXPECT_EQ(canvas.pixel(4 * 150 + 1, 40 + 4 * 60 + 1), picture.pixel(150, 60));
    // Original: the window takes its minimum, the copy sits centred on black.
    Window().btnScale()->click();
    EXPECT_EQ(Window().Scale(), ModuleWork::EnumScale::Original);
    EXPECT_EQ(Window().ClientSize(), QSize(416, 260));
    EXPECT_EQ(Window().cnvScreencopy()->size(), QSize(256, 190));
    canvas = Window().cnvScreencopy()->grab().toImage();
    const QPoint offset((256 - 200) / 2, (190 - 100) / 2);
    EXPECT_TRUE(AllBlack(canvas, QRect(0, 0, 256, offset.y())));
    EXPECT_TRUE(AllBlack(canvas, QRect(0, 0, offset.x(), 190)));
    EXPECT_EQ(canvas.copy(QRect(offset, picture.size())).convertToFormat(QImage::Format_RGB32),
              picture.convertToFormat(QImage::Format_RGB32));
    // The button does not store the scale; the menu item does.
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Scale", "-"), "-");
    Window()._mniViewScale2_Action();
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "Scale", "-"), "2");
    EXPECT_EQ(Window().ClientSize(), QSize(560, 270));
    canvas = Window().cnvScreencopy()->grab().toImage();
    EXPECT_EQ(canvas.size(), QSize(400, 200));
    EXPECT_EQ(canvas.pixel(2 * 150 + 1, 2 * 60 + 1), picture.pixel(150, 60));
}

TEST_F(WindowStartTest, ZoomThreadedSizesTheWindowToTheCopy) {
    ActivateLan();
    // Without a copy a zoom is only stored.
    Window()._mniViewScale2_Action();
    EXPECT_EQ(Window().ClientSize(), QSize(960, 550));
    ASSERT_TRUE(CopyAndWait());
    Window()._mniViewScale_Action();
    EXPECT_EQ(Window().ClientSize(), QSize(960, 550));
    EXPECT_EQ(Window().cnvScreencopy()->size(), QSize(800, 480));
    Window()._mniViewScale2_Action();
    EXPECT_EQ(Window().ClientSize(), QSize(1760, 1030));
    EXPECT_EQ(Window().cnvScreencopy()->size(), QSize(1600, 960));
    EXPECT_EQ(Window().Scale(), ModuleWork::EnumScale::Scale2);
    QCoreApplication::processEvents(); // the window's own resize keeps the zoom
    EXPECT_EQ(Window().Scale(), ModuleWork::EnumScale::Scale2);
    Window()._mniDeviceGroup_Action(); // rows hidden: the canvas's top offset is 0
    Window()._mniViewScale_Action();
    EXPECT_EQ(Window().ClientSize(), QSize(960, 480));
}

TEST_F(WindowStartTest, DeviceGroupToggleMovesTheCanvasByTheRowsBand) {
    WindowStart& window = Window();
    window._mniDeviceGroup_Action();
    EXPECT_TRUE(window.lblIDN()->isHidden());
    EXPECT_TRUE(window.lblIP()->isHidden());
    EXPECT_EQ(window.cnvScreencopy()->geometry(), QRect(160, 0, 800, 480));
    EXPECT_EQ(window.ClientSize(), QSize(960, 480));
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Screencopy", "DeviceGroup", "-"), "0");
    window._mniDeviceGroup_Action();
    EXPECT_FALSE(window.lblIDN()->isHidden());
    EXPECT_EQ(window.cnvScreencopy()->geometry(), QRect(160, 70, 800, 480));
    EXPECT_EQ(window.ClientSize(), QSize(960, 550));
    EXPECT_EQ(window.DeviceGroupMove(), 70);
}

TEST_F(WindowStartTest, SaveThreadedWritesTheShownPictureUnderItsOwnTime) {
    FakeDialog dialog;
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    Window().SetColorMode(EnumColorMode::Invert);
    const QString path = pdirTemp.filePath("copy.png");
    dialog.pasPathAnswers.push_back(path);
    Window().btnSave()->click();
    const QList<FakeDialog::StructCall> saves = dialog.CallsOf(FakeDialog::EnumCall::SaveFileName);
    ASSERT_EQ(saves.size(), 1);
    const QString name = "DS1104Z_" + Window().PictureTime().toString("yyyyMMdd-HHmmss") + ".png";
    EXPECT_EQ(saves[0].psText, name);
    EXPECT_TRUE(SamePixels(QImage(path), Window().Picture()));
    EXPECT_TRUE(SamePixels(QImage(path),
                           ExpectedPicture(poInstrument.ScreenCopyBlock(), EnumColorMode::Invert)));
    EXPECT_TRUE(LogLines().contains("Die Bildschirmkopie wurde gespeichert >" + path + "<"));

    // A failed request leaves the shown picture and its time for the next save.
    const QDateTime time = Window().PictureTime();
    QTest::qWait(1100);
    AddFault(poInstrument, Fault::VXIError, Procedure::CreateLink, 3);
    ASSERT_TRUE(CopyAndWait());
    const QString second = pdirTemp.filePath("second.png");
    dialog.pasPathAnswers.push_back(second);
    Window()._mniFileSave_Action();
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::SaveFileName).value(1).psText,
              "DS1104Z_" + time.toString("yyyyMMdd-HHmmss") + ".png");
    EXPECT_TRUE(SamePixels(QImage(second), Window().Picture()));

    // A cancelled dialog writes nothing.
    Window()._mniFileSave_Action();
    EXPECT_EQ(QDir(pdirTemp.path()).entryList({"*.png"}).size(), 2);
}

TEST_F(WindowStartTest, SaveThreadedThatCannotWriteIsReported) {
    FakeDialog dialog;
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    QFile blocker(pdirTemp.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialog.pasPathAnswers.push_back(pdirTemp.filePath("file/copy.png"));
    LogLines();
    Window()._mniFileSave_Action();
    EXPECT_EQ(dialog.CallsOf(FakeDialog::EnumCall::MessageBox).size(), 1);
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.startsWith("Fehler - ");
    })) << log.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdirTemp.filePath("file/copy.png")));
}

TEST_F(WindowStartTest, SaveWithoutAPictureWritesNoFileAndSaysSo) {
    FakeDialog dialog;
    Window()._mniFileSave_Action();
    EXPECT_TRUE(dialog.pauCalls.isEmpty());
    EXPECT_EQ(LogLines(), QStringList{"Fehler - Es gibt keine gültige Bildschirmkopie zum "
                                      "Speichern, es wurde keine Datei geschrieben."});
}

TEST_F(WindowStartTest, ClipboardThreadedGetsThePicture) {
    FakeDialog dialog;
    Window()._mniCopy_Action(); // no picture: the clipboard stays untouched
    EXPECT_EQ(dialog.piClipboardWrites, 0);
    ActivateLan();
    ASSERT_TRUE(CopyAndWait());
    Window()._mniCopy_Action();
    EXPECT_EQ(dialog.piClipboardWrites, 1);
    EXPECT_TRUE(SamePixels(dialog.pimgClipboardImage, Window().Picture()));
    // With the option on, every decoded copy goes to the clipboard.
    Window().SetOptions(false, false, false, true);
    ASSERT_TRUE(CopyAndWait());
    EXPECT_EQ(dialog.piClipboardWrites, 2);
    EXPECT_TRUE(SamePixels(dialog.pimgClipboardImage,
                           ExpectedPicture(poInstrument.ScreenCopyBlock(), EnumColorMode::Normal)));
}
