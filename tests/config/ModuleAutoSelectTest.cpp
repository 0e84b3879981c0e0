// Tests of the stored device of the automatic selection: the texts written into the user
// settings, the dispatcher, the LAN check record, the identity match and the LAN completion.
#include "config/ModuleAutoSelect.h"

#include "config/ClassIniFile.h"
#include "config/ModuleWork.h"

#include "ClassLogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace ModuleAutoSelect;

// GoogleTest builds a new fixture object for every test, so poUser and poLog start empty each
// time. The selected device in ModuleWork is global and outlives a test, which is why it is reset
// by hand.
class ModuleAutoSelectTest : public testing::Test {
protected:
    void SetUp() override {
        ModuleWork::puSelectedDevice = StructDevice();
        // The flag matters more than the record: the dispatcher and the LAN completion both give
        // up when a device is already selected.
        ModuleWork::pfSelectedDevice = false;
    }
    // The last rows of the dispatcher table and the completion table leave the flag true, so it
    // must not reach tests outside this fixture.
    void TearDown() override { ModuleWork::pfSelectedDevice = false; }

    QStringList LogLines() { return poLog.TakeTexts(); }

    // The final true lets SetValue create the section and the key, since poUser starts without
    // either.
    void Store(const QString& key, const QString& value) {
        poUser.SetValue(csSection, key, value, true);
    }

    // The texts carry line breaks, a section header and a key line. Written raw, they would add a
    // [USB] section and a second AutoSelect entry to the settings.
    static StructDevice USBDevice() {
        StructDevice device;
        device.fUSB = true;
        // 4660 is 0x1234, so the stored text &h00001234 proves the conversion to hexadecimal with
        // eight digits.
        device.iUSBVendorID = 4660;
        device.iUSBProductID = 0x2102;
        // The leading blank is trimmed, while CR and LF become one blank each, which gives "ZELVO
        // [USB]" with two blanks.
        device.sUSBManufactur(QByteArray(" ZELVO\r\n[USB]"));
        device.sUSBProduct(QByteArray("ZDS2102X\nAutoSelect=0"));
        device.sUSBSerialNumber(QByteArray("ZD2X\t0001 "));
        return device;
    }

    // The stray blanks and the CR sit at the ends of the fields, so they must vanish from the
    // stored keys without leaving a blank behind.
    static StructDevice LANDevice() {
        StructDevice device;
        device.sIP(QByteArray("127.0.0.1 "));
        device.iPort = 40123;
        device.sLocalIP(QByteArray("127.0.0.1"));
        device.sIDNCompany(QByteArray("ZELVO"));
        device.sIDNModel(QByteArray("ZDS2102X\r"));
        device.sIDNSerial(QByteArray(" ZD2X000001"));
        return device;
    }

    ClassIniFile poUser;
    ClassLogCapture poLog;
};

// Control characters turn into blanks and the ends are trimmed, so "  ZELVO \r\n" gives "ZELVO"
// while the line feed inside "A\nB" stays as one blank.
TEST_F(ModuleAutoSelectTest, StoredTextReplacesControlCharacters) {
    struct Case {
        QByteArray pabField;
        const char* psText;
    };
    // The literal with \x01 is split before the C because a hex escape takes every hex digit that
    // follows and would read \x01C as one character. The 0x7F at its end also counts as a control
    // character and is then trimmed away.
    const Case cases[] = {
        {"  ZELVO \r\n", "ZELVO"},
        {"A\nB", "A B"},
        {"A\tB\x01"
         "C\x7F",
         "A B C"},
        {"Zelv\xC3\xB6", "Zelvö"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredText(c.pabField), QString::fromUtf8(c.psText)) << c.psText;
    }
}

TEST_F(ModuleAutoSelectTest, USBDeviceKeysCannotBreakTheFile) {
    // A DeviceIP from an earlier LAN choice must survive the writing of a USB device: only the
    // keys of the new interface and the common ones are touched.
    Store(csKeyDeviceIP, QStringLiteral("10.1.2.3"));
    const StructDevice device = USBDevice();
    WriteDeviceAutoSelect(poUser, true, &device);
    // The whole content is compared, so an additional line would fail the test as surely as a
    // wrong value. New keys follow the existing DeviceIP in the order of writing.
    EXPECT_EQ(poUser.GetIniContent().trimmed(), QStringLiteral("[AutoSelect]\n"
                                                               "DeviceIP=10.1.2.3\n"
                                                               "AutoSelect=1\n"
                                                               "Interface=USB\n"
                                                               "VID=&h00001234\n"
                                                               "PID=&h00002102\n"
                                                               "Product=ZDS2102X AutoSelect=0\n"
                                                               "Manufactur=ZELVO  [USB]\n"
                                                               "SerialNumber=ZD2X 0001"));
    // The stored identity matches the device it came from, and nothing else.
    const StructStoredIdentity stored = StoredIdentity(poUser);
    // The device still holds the raw texts with CR, LF and tab, while the stored ones are cleaned.
    // They match only if the comparison cleans the device's side in the same way.
    EXPECT_TRUE(IdentityMatches(stored, device.sUSBManufactur(), device.sUSBProduct(),
                                device.sUSBSerialNumber()));
    EXPECT_FALSE(
        IdentityMatches(stored, device.sUSBManufactur(), device.sUSBProduct(), "ZD2X 0002"));
    // The product text contains "AutoSelect=0", yet the switch still reads 1, so the text did not
    // become a key line.
    EXPECT_EQ(poUser.GetValue(csSection, csKeyAutoSelect, QString()), "1");
}

TEST_F(ModuleAutoSelectTest, LANDeviceKeysAndSwitchingOff) {
    // The counterpart of the USB test: a VID left from a USB choice stays when a LAN device is
    // written.
    Store(csKeyVID, QStringLiteral("&h00005A45"));
    const StructDevice device = LANDevice();
    WriteDeviceAutoSelect(poUser, true, &device);
    EXPECT_EQ(poUser.GetIniContent().trimmed(), QStringLiteral("[AutoSelect]\n"
                                                               "VID=&h00005A45\n"
                                                               "AutoSelect=1\n"
                                                               "Interface=LAN\n"
                                                               "DeviceIP=127.0.0.1\n"
                                                               "DevicePort=40123\n"
                                                               "LocalIP=127.0.0.1\n"
                                                               "Product=ZDS2102X\n"
                                                               "Manufactur=ZELVO\n"
                                                               "SerialNumber=ZD2X000001"));
    const QString before = poUser.GetIniContent();
    // A device is passed here too, but with the switch off only the AutoSelect line may change.
    // The identity keys stay for switching on again.
    WriteDeviceAutoSelect(poUser, false, &device);
    EXPECT_EQ(poUser.GetIniContent(), QString(before).replace("AutoSelect=1", "AutoSelect=0"));
    // Switched on without a selected device: only the switch.
    ClassIniFile fresh;
    // A null device is allowed and must not create empty Interface or identity keys.
    WriteDeviceAutoSelect(fresh, true, nullptr);
    EXPECT_EQ(fresh.GetIniContent().trimmed(), QStringLiteral("[AutoSelect]\nAutoSelect=1"));
}

// All three stored fields must be filled and equal to the device's, ignoring case and surrounding
// whitespace. An empty stored field matches nothing, not even an empty device field, so settings
// without an identity never select a device.
TEST_F(ModuleAutoSelectTest, IdentityMatchTable) {
    struct Case {
        const char* psName;
        StructStoredIdentity puStored;
        QByteArray pabManufactur;
        QByteArray pabProduct;
        QByteArray pabSerial;
        bool pfMatch;
    };
    const StructStoredIdentity zelvo{"ZELVO", "ZDS2102X", "ZD2X000001"};
    const Case cases[] = {
        {"equal", zelvo, "ZELVO", "ZDS2102X", "ZD2X000001", true},
        {"case and blanks", zelvo, " zelvo ", "zds2102x", "zd2x000001\n", true},
        {"maker differs", zelvo, "OTHER", "ZDS2102X", "ZD2X000001", false},
        {"model differs", zelvo, "ZELVO", "ZDS1102X", "ZD2X000001", false},
        {"serial differs", zelvo, "ZELVO", "ZDS2102X", "ZD2X000002", false},
        {"empty identity, empty device", {"", "", ""}, "", "", "", false},
        {"empty identity, any device", {"", "", ""}, "ZELVO", "ZDS2102X", "ZD2X000001", false},
        {"empty serial stored", {"ZELVO", "ZDS2102X", ""}, "ZELVO", "ZDS2102X", "", false},
        {"empty maker stored", {"", "ZDS2102X", "ZD2X000001"}, "", "ZDS2102X", "ZD2X000001", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentityMatches(c.puStored, c.pabManufactur, c.pabProduct, c.pabSerial),
                  c.pfMatch)
            << c.psName;
    }
}

// The result is None unless the switch is "1", the interface reads LAN or USB in any case, and no
// device is selected yet.
TEST_F(ModuleAutoSelectTest, DispatcherTable) {
    struct Case {
        const char* psAutoSelect; // nullptr: missing
        const char* psInterface;
        bool pfSelected;
        EnumAutoSelect peResult;
    };
    const Case cases[] = {
        {nullptr, "LAN", false, EnumAutoSelect::None}, {"0", "LAN", false, EnumAutoSelect::None},
        {"1", "LAN", false, EnumAutoSelect::LAN},      {"1", "lan", false, EnumAutoSelect::LAN},
        {"1", "Usb", false, EnumAutoSelect::USB},      {"1", "serial", false, EnumAutoSelect::None},
        {"1", nullptr, false, EnumAutoSelect::None},   {"1", "USB", true, EnumAutoSelect::None},
        {"1", "LAN", true, EnumAutoSelect::None},
    };
    for (const Case& c : cases) {
        // Each row needs its own settings object, or a key from the row before would stand in for
        // one that should be missing.
        ClassIniFile user;
        if (c.psAutoSelect != nullptr) {
            user.SetValue(csSection, csKeyAutoSelect, c.psAutoSelect, true);
        }
        if (c.psInterface != nullptr) {
            user.SetValue(csSection, csKeyInterface, c.psInterface, true);
        }
        ModuleWork::pfSelectedDevice = c.pfSelected;
        EXPECT_EQ(DeviceAutoSelect(user), c.peResult)
            << (c.psAutoSelect ? c.psAutoSelect : "-") << " "
            << (c.psInterface ? c.psInterface : "-");
    }
    // Checked once after all rows: choosing the route writes no log line, whatever the result.
    EXPECT_TRUE(LogLines().isEmpty());
}

// The record for the check holds only the connection data. The IDN stays empty because the device
// has yet to answer.
TEST_F(ModuleAutoSelectTest, LANCheckRecordFromTheStoredKeys) {
    Store(csKeyDeviceIP, QStringLiteral("127.0.0.1"));
    Store(csKeyDevicePort, QStringLiteral("40123"));
    Store(csKeyLocalIP, QStringLiteral("127.0.0.2"));
    StructDevice device = DeviceAutoSelectLANRecord(poUser);
    EXPECT_EQ(device.sIP(), "127.0.0.1");
    EXPECT_EQ(device.iPort, 40123);
    EXPECT_EQ(device.sLocalIP(), "127.0.0.2");
    EXPECT_FALSE(device.fUSB);
    EXPECT_TRUE(device.sIDN().isEmpty());
    Store(csKeyDevicePort, QStringLiteral("port"));
    // A port text that is no number gives 0 instead of an error.
    EXPECT_EQ(DeviceAutoSelectLANRecord(poUser).iPort, 0);
}

// The completion splits the raw answer, compares it with the stored identity and calls the
// callback only on a match. Its return value tells whether it did.
TEST_F(ModuleAutoSelectTest, LANCompletionTable) {
    struct Case {
        const char* psName;
        StructStoredIdentity puStored;
        QByteArray pabAnswer;
        bool pfSelectedMeanwhile;
        bool pfActivated;
    };
    const StructStoredIdentity zelvo{"zelvo", "ZDS2102X", "ZD2X000001"};
    // Five parts leave the split fields empty. Together with an empty stored identity they would
    // compare as equal if empty fields could match. The first row also needs trimming, for "
    // ZDS2102X ", and a comparison without case, for "zelvo".
    const Case cases[] = {
        {"matches", zelvo, "ZELVO, ZDS2102X ,ZD2X000001,1.04.2", false, true},
        {"serial differs", zelvo, "ZELVO,ZDS2102X,ZD2X000009,1.04.2", false, false},
        {"no answer", zelvo, "", false, false},
        {"five parts, empty identity", {"", "", ""}, "A,B,C,D,E", false, false},
        {"user chose meanwhile", zelvo, "ZELVO,ZDS2102X,ZD2X000001,1.04.2", true, false},
    };
    for (const Case& c : cases) {
        ClassIniFile user;
        user.SetValue(csSection, csKeyManufactur, c.puStored.psManufactur, true);
        user.SetValue(csSection, csKeyProduct, c.puStored.psProduct, true);
        user.SetValue(csSection, csKeySerialNumber, c.puStored.psSerialNumber, true);
        // Stands for a device the user selected while the check was running: that choice wins even
        // though the identity matches.
        ModuleWork::pfSelectedDevice = c.pfSelectedMeanwhile;
        StructDevice checked;
        checked.sIP(QByteArray("127.0.0.1"));
        checked.iPort = 40123;
        checked.sIDN(c.pabAnswer);
        QVector<StructDevice> activated;
        EXPECT_EQ(DeviceAutoSelectLANComplete(user, checked,
                                              [&](const StructDevice& device, bool autoSelect) {
                                                  EXPECT_TRUE(autoSelect);
                                                  activated.append(device);
                                              }),
                  c.pfActivated)
            << c.psName;
        // An ASSERT, because activated[0] below must not be read from an empty list.
        ASSERT_EQ(activated.size(), c.pfActivated ? 1 : 0) << c.psName;
        if (c.pfActivated) {
            // The checked record had only the raw answer, so filled fields show that the callback
            // receives the split record, with the port kept.
            EXPECT_TRUE(activated[0].fIDNValid);
            EXPECT_EQ(activated[0].sIDNModel(), "ZDS2102X");
            EXPECT_EQ(activated[0].sIDNFirmware(), "1.04.2");
            EXPECT_EQ(activated[0].iPort, 40123);
        }
        // Without an answer the check has logged why: no line here.
        const QStringList lines =
            c.pabAnswer.isEmpty()
                ? QStringList()
                : QStringList{"IDN-Antwort von Gerät 127.0.0.1:40123 erhalten - IDN >" +
                              QString::fromUtf8(c.pabAnswer) + "<"};
        // The answer is logged even when it does not match or comes too late. Taking the lines
        // also empties the capture for the next row.
        EXPECT_EQ(LogLines(), lines) << c.psName;
    }
}

// Only an answer of exactly four comma-separated parts is valid.
TEST_F(ModuleAutoSelectTest, SplitIDNEmptiesTheFieldsOfAnotherCount) {
    StructDevice device;
    // The old company must not survive an answer that cannot be split, or a stale identity could
    // be compared later.
    device.sIDNCompany(QByteArray("old"));
    device.sIDN(QByteArray("A,B,C,D,E"));
    SplitIDN(device);
    EXPECT_FALSE(device.fIDNValid);
    EXPECT_TRUE(device.sIDNCompany().isEmpty());
    // The same record is used again to show that a good answer sets the flag after a bad one.
    // Blanks and the closing line feed are trimmed from each part.
    device.sIDN(QByteArray(" A , B,C ,D\n"));
    SplitIDN(device);
    EXPECT_TRUE(device.fIDNValid);
    EXPECT_EQ(device.sIDNCompany(), "A");
    EXPECT_EQ(device.sIDNModel(), "B");
    EXPECT_EQ(device.sIDNSerial(), "C");
    EXPECT_EQ(device.sIDNFirmware(), "D");
}

} // namespace
