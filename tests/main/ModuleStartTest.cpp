// The main window's decisions without widgets: command table, follow-ups, progress, time-out,
// in-use key, options, decoding and sizes.
#include "main/ModuleStart.h"

#include "config/ClassIniFile.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using ModuleWork::EnumColorMode;
using ModuleWork::EnumScale;

namespace {

// Calls the functions of ModuleStart with plain values and compares what they return, so no
// instrument takes part. Helpers in the unnamed namespace supply the input: an INI file in a
// temporary folder for the command table, a bitmap with predictable pixels, and the length header
// put around a payload. In the decoding tests the data goes from generated picture to bitmap
// bytes, to framed block, and back to a picture that is compared with the start. The tests share
// no state, so they can run in any order.
struct StructTable {
    // Declared before poIni because members are destroyed in reverse order: the INI object goes
    // first, then the folder with its file is removed.
    QTemporaryDir pdirTemp;
    std::unique_ptr<ClassIniFile> poIni;

    explicit StructTable(const QByteArray& content) {
        const QString path = pdirTemp.filePath("resources.ini");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        // Closing flushes the buffered text to disk; the INI object opened on the next line could
        // otherwise find an incomplete file.
        file.close();
        poIni = std::make_unique<ClassIniFile>(QFileInfo(path));
    }
};

// A 24-bit bitmap of width x height whose pixel (x, y) is (x, y, x + y) as R, G, B.
QByteArray Bitmap(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // The mask keeps each channel within one byte, so sizes above 255 would wrap instead
            // of spilling into the next channel. Different values for R, G and B reveal swapped
            // channels, mirrored rows and shifted columns.
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x + y) & 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QByteArray Block(const QByteArray& payload) {
    // The header is "#", one digit giving the number of length digits, then the length itself. The
    // 126 bytes of a 7 x 3 bitmap become "#3126" plus the data and a line feed, which the length
    // does not count. With a single digit for the count, the payload must stay below 1,000,000,000
    // bytes.
    const QByteArray length = QByteArray::number(payload.size());
    return "#" + QByteArray::number(length.size()) + length + payload + "\n";
}

} // namespace

TEST(ModuleStartTest, CommandTableFirstKeyInFileOrderWinsAndFamiliesFollowThePrefix) {
    // The order of the keys is part of the test. AB stands before the longer ABC, and DSA before
    // DS, because "dsa815" begins with both. EM follows EMPTY, so a walk that went on past the
    // empty value would find ":EM?" for "EMPTY1". UNKNOWN supplies the query when no key fits.
    StructTable table("[SCPI]\nSTOP=:STOP\nRUN=:RUN\n[SCPI_Screencopy]\nAB=:AB?\nABC=:ABC?\n"
                      "DSA=:DSA?\nDS=:DS?\nEMPTY=\nEM=:EM?\nUNKNOWN=:UNK?\n");
    struct Case {
        const char* model;
        const char* query;
        // matched tells whether a key of the table was found; the family flags are independent of
        // it. "MSO5074" fits no key and still counts as DSO, while "dsa815" is DSA and not DSO
        // although it begins with the DS prefix.
        bool matched, dsa, dp, dso;
    };
    const Case cases[] = {
        {"ABC100", ":AB?", true, false, false, false},
        {"dsa815", ":DSA?", true, true, false, false},
        {"DS1104Z", ":DS?", true, false, false, true},
        {"MSO5074", ":UNK?", false, false, false, true},
        {"DP832", ":UNK?", false, false, true, false},
        {"EMPTY1", ":UNK?", false, false, false, false}, // an empty value ends the walk
        {"", ":UNK?", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const ModuleStart::StructScreencopyCommand command =
            ModuleStart::ChooseScreencopyCommand(table.poIni.get(), QString::fromUtf8(c.model));
        EXPECT_EQ(command.psQuery, c.query);
        EXPECT_EQ(command.pfMatched, c.matched);
        EXPECT_EQ(command.pfIsDSA, c.dsa);
        EXPECT_EQ(command.pfIsDP, c.dp);
        EXPECT_EQ(command.pfIsDSO, c.dso);
        // STOP and RUN come from the general [SCPI] section, so they are filled in for unmatched
        // models too.
        EXPECT_EQ(command.psStop, ":STOP");
        EXPECT_EQ(command.psRun, ":RUN");
    }
    // The same two keys the other way round now give ":ABC?" for the same model. Together with the
    // first table this shows that position decides, not the length of the key.
    StructTable reversed("[SCPI_Screencopy]\nABC=:ABC?\nAB=:AB?\n");
    EXPECT_EQ(ModuleStart::ChooseScreencopyCommand(reversed.poIni.get(), "ABC100").psQuery,
              ":ABC?");
    // Without an INI object the built-in query is used and STOP stays empty.
    const auto none = ModuleStart::ChooseScreencopyCommand(nullptr, "DS1104Z");
    EXPECT_EQ(none.psQuery, ":DISP:DATA?");
    EXPECT_TRUE(none.psStop.isEmpty());
}

TEST(ModuleStartTest, CommandLogLines) {
    // psStop and psRun stay empty here, so the Stop/Run line shows only the separators on either
    // side of the query.
    ModuleStart::StructScreencopyCommand command;
    command.psQuery = ":DISP:DATA?";
    command.pfIsDSO = true;
    EXPECT_EQ(
        ModuleStart::ScreencopyCommandLog(command),
        (QStringList{"Es wurde kein passendes Gerät in der Konfigurationsdatei gefunden.",
                     "SCPI-Befehl für die Bildschirmkopie >:DISP:DATA?<",
                     "SCPI-Befehl für die Bildschirmkopie mit Auto Stop/Run >;:DISP:DATA?;<"}));
    // A matched command drops the first line, and one outside the DSO family drops the Stop/Run
    // line, which leaves the query alone.
    command.pfMatched = true;
    command.pfIsDSO = false;
    EXPECT_EQ(ModuleStart::ScreencopyCommandLog(command),
              QStringList{"SCPI-Befehl für die Bildschirmkopie >:DISP:DATA?<"});
}

TEST(ModuleStartTest, QueryStopAndFollowUpsByFamilyAndOptions) {
    // The flags follow the three texts in the order matched, DSA, DP, DSO. The commands are
    // identical apart from the family, so a different result below comes from the family or, for
    // emptyRun, from the empty texts.
    ModuleStart::StructScreencopyCommand dsa{":Q?", ":STOP", ":RUN", true, true, false, false};
    ModuleStart::StructScreencopyCommand dp{":Q?", ":STOP", ":RUN", true, false, true, false};
    ModuleStart::StructScreencopyCommand dso{":Q?", ":STOP", ":RUN", true, false, false, true};
    ModuleStart::StructScreencopyCommand emptyRun{":Q?", "", "", true, false, false, true};
    // For a DSA the command that ends continuous sweeping travels in the same message, behind the
    // query. The follow-up ":INIT:CONT 1;" below is its counterpart, so the two must depend on the
    // same option. A DSO ignores the option.
    EXPECT_EQ(ModuleStart::ScreencopyQuery(dsa, true), ":Q?;:INIT:CONT 0;");
    EXPECT_EQ(ModuleStart::ScreencopyQuery(dsa, false), ":Q?");
    EXPECT_EQ(ModuleStart::ScreencopyQuery(dso, true), ":Q?");
    EXPECT_FALSE(ModuleStart::SendStopFirst(dsa, true));
    EXPECT_TRUE(ModuleStart::SendStopFirst(dso, true));
    EXPECT_FALSE(ModuleStart::SendStopFirst(dso, false));
    EXPECT_FALSE(ModuleStart::SendStopFirst(emptyRun, true)); // an empty STOP is not sent
    struct Case {
        const ModuleStart::StructScreencopyCommand* command;
        bool sweep, stopRun, unlock;
        QStringList commands;
    };
    // A DSA with only stopRun set gets no follow-up, which agrees with SendStopFirst refusing it
    // above: RUN is sent only where STOP can go first. An empty RUN yields an empty list, not a
    // list holding an empty command. Where a DSA gets two commands, sweeping is resumed before the
    // key command.
    const Case cases[] = {
        {&dsa, true, true, true, {":INIT:CONT 1;", ":KEYB:KEYV ESC"}},
        {&dsa, false, true, false, {}},
        {&dso, true, true, true, {":RUN"}},
        {&dp, true, true, true, {":SYSTem:LOCal"}},
        {&emptyRun, false, true, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleStart::FollowUpCommands(*c.command, c.sweep, c.stopRun, c.unlock),
                  c.commands);
    }
}

TEST(ModuleStartTest, ProgressValueIsClamped) {
    // The values fit bytes * 65535 / 1152079, rounded to the nearest number: 8 bytes give 0.46 and
    // so 0, 9 bytes give 0.51 and so 1. For 1152060 the result is 65533.92, which rounding turns
    // into 65534 where truncation would give 65533. Negative counts stay at 0 and larger ones at
    // 65535.
    const std::pair<qint64, qint32> cases[] = {
        {-5, 0}, {0, 0}, {8, 0}, {9, 1}, {1152079, 65535}, {1152060, 65534}, {50000000, 65535},
    };
    for (const auto& [bytes, value] : cases) {
        EXPECT_EQ(ModuleStart::ProgressValue(bytes), value) << bytes;
    }
}

TEST(ModuleStartTest, TimeOutTextsWithoutAPositiveNumberGiveTheDefault) {
    // The text is read up to the first character that does not belong to a number, after leading
    // blanks; "&h" introduces hexadecimal digits, so "&h1F4" is 500. "&hFFFFFFFF" is -1 as a
    // signed 32-bit number and therefore gives the default, while "&h7FFFFFFF" is positive and
    // meets the upper limit. Numbers too long for 32 bits keep their sign: the positive one is
    // limited, the negative one gives the default.
    const std::pair<const char*, qint32> cases[] = {
        {"0", 5000},
        {"", 5000},
        {"abc", 5000},
        {"-100", 5000},
        {"00", 5000},
        {"2500", 2500},
        {" 2500ms", 2500},
        {"&h1F4", 500},
        {"&hzz", 5000},
        {"1.5", 1},
        {"60000", 60000},
        // Larger time-outs are limited: a transfer step and the close that joins it stay bounded.
        {"60001", 60000},
        {"2147483647", 60000},
        {"99999999999", 60000},
        {"&h7FFFFFFF", 60000},
        {"&hFFFFFFFF", 5000},
        {"-2147483648", 5000},
        {"-99999999999", 5000},
    };
    for (const auto& [text, ms] : cases) {
        EXPECT_EQ(ModuleStart::TimeOutFromText(QString::fromUtf8(text)), ms) << text;
    }
}

TEST(ModuleStartTest, InUseKeyIsNeverEmpty) {
    StructDevice usb;
    usb.fUSB = true;
    usb.sUSBSerialNumber(QStringLiteral(" SN1 "));
    EXPECT_EQ(ModuleStart::DeviceIsUsedKey(usb), "SN1");
    // A serial number of blanks counts as none. The key is then built from bus, port, vendor and
    // product, the last two as four hexadecimal digits, so 0x12 becomes "0012". An empty key would
    // be the same for any two devices without a serial number.
    usb.sUSBSerialNumber(QStringLiteral("  "));
    usb.iUSBBus = 2;
    usb.iUSBPort = 7;
    usb.iUSBVendorID = 0x5A45;
    usb.iUSBProductID = 0x12;
    EXPECT_EQ(ModuleStart::DeviceIsUsedKey(usb), "USB:2:7:5A45:0012");
    StructDevice lan;
    lan.sIP(QStringLiteral("10.0.0.9"));
    lan.iPort = 111;
    lan.sIDNSerial(QStringLiteral("SER"));
    EXPECT_EQ(ModuleStart::DeviceIsUsedKey(lan), "LAN:10.0.0.9:111"); // identity not valid
    lan.fIDNValid = true;
    EXPECT_EQ(ModuleStart::DeviceIsUsedKey(lan), "SER");
    // A valid identity alone is not enough: with an empty serial number the key goes back to
    // address and port.
    lan.sIDNSerial(QString());
    EXPECT_EQ(ModuleStart::DeviceIsUsedKey(lan), "LAN:10.0.0.9:111");
}

TEST(ModuleStartTest, OptionsReadTheLeadingNumber) {
    EXPECT_EQ(ModuleStart::LeadingNumber("12abc"), 12);
    EXPECT_EQ(ModuleStart::LeadingNumber(" -3"), -3);
    EXPECT_EQ(ModuleStart::LeadingNumber("x1"), 0);
    EXPECT_EQ(ModuleStart::OptionInRange("6", 1, 6, 1), 6);
    // A number outside the range gives the default, the last argument, and is not moved to the
    // nearest limit: 7 in 1 to 6 becomes 1, not 6.
    EXPECT_EQ(ModuleStart::OptionInRange("7", 1, 6, 1), 1);
    EXPECT_EQ(ModuleStart::OptionInRange("", 0, 9, 0), 0);
    EXPECT_EQ(ModuleStart::OptionInRange("9 s", 0, 9, 0), 9);
}

TEST(ModuleStartTest, DecodingChecksTheBlockAndTheBitmap) {
    const QByteArray bitmap = Bitmap(7, 3);
    const QByteArray block = Block(bitmap);
    ModuleStart::StructDecoded good =
        ModuleStart::DecodeScreencopy(&block, EnumColorMode::Invert, true);
    ASSERT_TRUE(good.pfOk);
    EXPECT_EQ(good.pimgPicture.size(), QSize(7, 3));
    // The source pixel at (2, 1) is (2, 1, 3), so inverting gives (253, 254, 252).
    EXPECT_EQ(good.pimgPicture.pixel(2, 1), qRgb(255 - 2, 255 - 1, 255 - 3));
    EXPECT_TRUE(good.pasErrors.isEmpty());
    EXPECT_EQ(block, Block(bitmap)); // the colour mode works on a copy
    // Normal mode decodes straight from the block and leaves it as it is.
    const ModuleStart::StructDecoded normal =
        ModuleStart::DecodeScreencopy(&block, EnumColorMode::Normal, false);
    ASSERT_TRUE(normal.pfOk);
    EXPECT_TRUE(normal.pfRGB);
    EXPECT_EQ(normal.pimgPicture, ModuleStart::BitmapPicture(bitmap));
    EXPECT_EQ(block, Block(bitmap));

    const QString size = QStringLiteral("Die Größenangabe in den SCPI-Daten stimmt nicht mit "
                                        "empfangenen Daten überein.");
    const QString bad = QStringLiteral("The received data is not a valid bitmap format.");
    struct Case {
        const char* name;
        QByteArray block;
        QStringList errors;
    };
    QByteArray hostile = bitmap;
    // Bytes 18 to 21 hold the width, lowest byte first. The 7 becomes 0x7F0000FF, or 2130706687:
    // still positive, so a test of the sign alone would accept it, and three bytes per pixel no
    // longer fit 32 bits.
    hostile[18] = '\xff'; // width far beyond the data
    hostile[21] = '\x7f';
    // A wrong length gives two lines, the message and the numbers, and the bitmap is not reported
    // as well. "XY12" has no header, so its declared size is 0 against 4 bytes of data. The last
    // three cases raise no size message and fail on the bitmap instead.
    const Case cases[] = {
        {"no #", "XY12", {size, "Größenangabe: 0 Bytes - Daten: 4 Bytes"}},
        {"too short", "#3100abc", {size, "Größenangabe: 100 Bytes - Daten: 3 Bytes"}},
        {"#0", "#0" + bitmap, {bad}},
        {"hostile header", Block(hostile), {bad}},
        {"no bitmap", Block("hello world"), {bad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleStart::StructDecoded decoded =
            ModuleStart::DecodeScreencopy(&c.block, EnumColorMode::Gray, true);
        EXPECT_FALSE(decoded.pfOk);
        // A failed decode returns a null picture, and the requested mode is still reported.
        EXPECT_TRUE(decoded.pimgPicture.isNull());
        EXPECT_EQ(decoded.pasErrors, c.errors);
        EXPECT_EQ(decoded.peMode, EnumColorMode::Gray);
    }
    EXPECT_EQ(ModuleStart::DecodeScreencopy(nullptr, EnumColorMode::Normal, true).pasErrors,
              QStringList{"Die empfangenen Daten sind ungültig (Nil)."});
}

TEST(ModuleStartTest, ElapsedTitlesAndZoomSizes) {
    // An argument of 120 means 2.0 seconds, so the count is in sixtieths of a second. The pattern
    // accepts a point or a comma as decimal separator.
    EXPECT_TRUE(ModuleStart::ElapsedText(120).contains(QRegularExpression("in 2[.,]0 Sekunden")));
    struct Case {
        bool usb, valid;
        const char* model;
        const char* title;
        const char* suffix;
    };
    // A USB device is named without a valid identity; a LAN device needs one, otherwise even a
    // known model is left out. Without a model the connection type still appears.
    const Case cases[] = {
        {true, false, "DS1054Z", "Zelvo Bildschirmkopie - DS1054Z (USB)", " - DS1054Z (USB)"},
        {true, false, "", "Zelvo Bildschirmkopie (USB)", " (USB)"},
        {false, true, "DS1104Z", "Zelvo Bildschirmkopie - DS1104Z (LAN)", " - DS1104Z (LAN)"},
        {false, true, "", "Zelvo Bildschirmkopie (LAN)", " (LAN)"},
        {false, false, "DS1104Z", "Zelvo Bildschirmkopie", ""},
    };
    for (const Case& c : cases) {
        StructDevice device;
        device.fUSB = c.usb;
        device.fIDNValid = c.valid;
        (c.usb ? device.sUSBProduct(QString::fromUtf8(c.model))
               : device.sIDNModel(QString::fromUtf8(c.model)));
        QString title;
        // The old text proves that DeviceTitle clears the suffix when there is nothing to add.
        QString suffix = "old";
        ModuleStart::DeviceTitle(device, title, suffix);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(suffix, c.suffix);
    }
    const QSize minimum(416, 260);
    // The picture is multiplied by the factor and the fixed margin added afterwards: 2 * 800 + 160
    // = 1760 and 2 * 480 + 70 = 1030. The 200 x 100 picture would need only 360 x 170 and is
    // raised to the minimum.
    EXPECT_EQ(ModuleStart::ScaleClientSize({800, 480}, 1, {160, 70}, minimum), QSize(960, 550));
    EXPECT_EQ(ModuleStart::ScaleClientSize({800, 480}, 2, {160, 70}, minimum), QSize(1760, 1030));
    EXPECT_EQ(ModuleStart::ScaleClientSize({800, 480}, 1, {160, 0}, minimum), QSize(960, 480));
    EXPECT_EQ(ModuleStart::ScaleClientSize({200, 100}, 1, {160, 70}, minimum), QSize(416, 260));
    EXPECT_EQ(ModuleStart::ScaleFactor(EnumScale::Scale3), 3);
    // Fit has no fixed factor, and 0 stands for that.
    EXPECT_EQ(ModuleStart::ScaleFactor(EnumScale::Fit), 0);
}

TEST(ModuleStartTest, BitmapPictureEqualsTheImageReader) {
    // The widths cover different row paddings: 7 pixels take 21 bytes and 3 of padding, 8 need
    // none, 1 and 33 need one byte each.
    for (const QSize& size : {QSize(7, 3), QSize(8, 1), QSize(1, 5), QSize(33, 17)}) {
        SCOPED_TRACE(size.width());
        QByteArray bitmap = Bitmap(size.width(), size.height());
        // Images of different formats compare as unequal in Qt, so both sides are converted to
        // RGB32 first.
        const QImage reader = QImage::fromData(bitmap, "BMP").convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(ModuleStart::BitmapPicture(bitmap).convertToFormat(QImage::Format_RGB32), reader);
        // The same rows stored top-down.
        const qint32 stride = (size.width() * 3 + 3) / 4 * 4;
        QByteArray topDown = bitmap;
        // A negative height at offset 22 marks rows stored from the top down.
        qToLittleEndian<qint32>(-size.height(), topDown.data() + 22);
        for (qint32 row = 0; row < size.height(); row++) {
            // The pixels start at byte 54. For 7 x 3 the stride is 24, so row 0 is taken from 54 +
            // 2 * 24 = 102. Reading from the untouched bitmap matters: a reversal within topDown
            // would pick up rows already replaced.
            topDown.replace(54 + row * stride, stride,
                            bitmap.mid(54 + (size.height() - 1 - row) * stride, stride));
        }
        EXPECT_EQ(ModuleStart::BitmapPicture(topDown).convertToFormat(QImage::Format_RGB32),
                  reader);
    }
    EXPECT_TRUE(ModuleStart::BitmapPicture("BM").isNull());
}

// A bitmap whose last row lacks its padding passes the bitmap check, so it must decode too.
TEST(ModuleStartTest, LastRowWithoutPaddingDecodes) {
    const QByteArray bitmap = Bitmap(7, 3);
    // The three bytes removed are exactly the padding of the last stored row: 126 become 123.
    // Block counts them anew, so the length still agrees. A decoder that took stride times height
    // bytes would read 3 beyond the end.
    const QByteArray block = Block(bitmap.chopped(3));
    const ModuleStart::StructDecoded decoded =
        ModuleStart::DecodeScreencopy(&block, EnumColorMode::Normal, true);
    ASSERT_TRUE(decoded.pfOk);
    EXPECT_EQ(decoded.pimgPicture.convertToFormat(QImage::Format_RGB32),
              ModuleStart::BitmapPicture(bitmap).convertToFormat(QImage::Format_RGB32));
}
