// Tests of the configuration files: the shipped resource file, loading both files at start-up.
#include "config/ModuleConfig.h"

#include "app/ModuleApp.h"
#include "config/ClassIniFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString csResourceFile =
    QStringLiteral(ZELVO_BINARY_DIR "/share/zelvo-bildschirmkopie/config.ini");

// Every key the program reads from the resource file, or takes from it as the user settings' start
// value, with the default that its reader builds in.
TEST(ModuleConfigTest, ResourceFileHoldsEveryKeyWithItsDefault) {
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    const Key keys[] = {
        {"Language", "default", "en"},
        {"Language", "de", "de"},
        {"Language", "en", "en"},
        {"Language", "fr", "fr"},
        {"Language", "user", ""},
        {"Screencopy", "SingleSweep", "0"},
        {"Screencopy", "AutoStopRun", "0"},
        {"Screencopy", "UnlockDevice", "0"},
        {"Screencopy", "CopyToClipboard", "0"},
        {"Screencopy", "DeviceGroup", "1"},
        {"Screencopy", "Scale", "1"},
        {"Screencopy", "ColorMode", "1"},
        {"Screencopy", "Time", "0"},
        {"Screencopy", "DefaultFileName", "%IDNModel%_%Y%%M%%D%-%H%%MN%%S%"},
        {"Screencopy", "AutoSaveFileName", "%IDNModel%_%Y%%M%%D%-%H%%MN%%S%"},
        {"AutoSelect", "AutoSelect", "0"},
        {"AutoSelect", "Interface", ""},
        {"AutoSelect", "DeviceIP", ""},
        {"AutoSelect", "DevicePort", ""},
        {"AutoSelect", "LocalIP", ""},
        {"AutoSelect", "Product", ""},
        {"AutoSelect", "Manufactur", ""},
        {"AutoSelect", "SerialNumber", ""},
        {"AutoSelect", "VID", ""},
        {"AutoSelect", "PID", ""},
        {"LAN", "Timeout", "0"},
        {"USB", "Timeout", "0"},
        {"USB", "DeviceClass", "0"},
        {"USB", "DeviceSubClass", "0"},
        {"USB", "InterfaceClass", "254"},
        {"USB", "InterfaceSubClass", "3"},
        {"USB", "InterfaceProtocol", "1"},
        {"SCPI", "IDN", "*IDN?"},
        {"SCPI", "STOP", ""},
        {"SCPI", "RUN", ""},
        {"SCPI", "SystemDate", ":SYST:DATE %Y%,%M%,%D%"},
        {"SCPI", "SystemTime", ":SYST:TIME %H%,%MN%,%S%"},
        {"SCPI_Screencopy", "UNKNOWN", ":DISP:DATA?"},
        {"Log", "Path", ""},
        {"Log", "AutoSave", "0"},
    };
    ClassIniFile resources{QFileInfo(csResourceFile)};
    QString key;
    for (const Key& k : keys) {
        // The key line is there, and its value is the default.
        bool found = false;
        for (bool more = resources.GetNextKey(k.section, key, false); more && !found;
             more = resources.GetNextKey(k.section, key, true)) {
            found = key == QString::fromUtf8(k.key);
        }
        EXPECT_TRUE(found) << k.section << " / " << k.key;
        EXPECT_EQ(resources.GetValue(k.section, k.key, ""), QString::fromUtf8(k.value))
            << k.section << " / " << k.key;
    }
    EXPECT_EQ(resources.GetValue("USB", "VendorID", ""), ModuleConfig::csDefaultVendorID);
    EXPECT_FALSE(resources.GetNextKey("SCPI_Command", key, false)); // filled by the console
    for (const char* language : {"en", "fr"}) {
        for (const char* key : {"lblMessage", "btnAction", "btnCancel"}) {
            EXPECT_NE(resources.GetValue(QString(language) + "_DialogSaveSettings", key, ""), "")
                << language << " / " << key;
        }
    }
}

// Start-up with and without a user settings file, under the test's own data folder.
class ModuleConfigFilesTest : public testing::Test {
protected:
    void SetUp() override { QDir(pVendorFolder).removeRecursively(); }
    void TearDown() override {
        QDir(pVendorFolder).removeRecursively();
        ModuleApp::poConfigResources.reset();
        ModuleApp::poConfigUser.reset();
    }

    const QString pVendorFolder = TestSupport::DataHome() + "/" + ModuleConfig::csVendorFolder;
    const QString pUserFile =
        pVendorFolder + "/" + ModuleConfig::csProgramFolder + "/" + ModuleConfig::csConfigFileName;
};

TEST_F(ModuleConfigFilesTest, ReadConfigFileWithoutUserFileCopiesTheResourceFile) {
    EXPECT_EQ(ModuleConfig::ResourceFolderPath() + "/config.ini",
              QFileInfo(csResourceFile).absoluteFilePath());
    ModuleApp::ReadConfigFile();
    ASSERT_TRUE(ModuleApp::poConfigResources && ModuleApp::poConfigUser);
    const ClassIniFile shipped{QFileInfo(csResourceFile)};
    EXPECT_EQ(ModuleApp::poConfigResources->GetIniContent(), shipped.GetIniContent());
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniContent(), shipped.GetIniContent());
    EXPECT_EQ(ModuleApp::poConfigResources->GetIniFilePath(), csResourceFile);
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniFilePath(), csResourceFile);
    EXPECT_FALSE(QFileInfo::exists(pVendorFolder));
}

TEST_F(ModuleConfigFilesTest, ReadConfigFileLoadsAnExistingUserFile) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pUserFile).path()));
    QFile user(pUserFile);
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("\xEF\xBB\xBF[Language]\r\nuser=fr\r\n");
    user.close();
    ModuleApp::ReadConfigFile();
    EXPECT_EQ(ModuleApp::poConfigUser->GetValue("Language", "user", ""), "fr");
    EXPECT_EQ(ModuleApp::poConfigUser->GetIniFilePath(), "");
    EXPECT_EQ(ModuleApp::poConfigResources->GetValue("Language", "user", "-"), "-");
}

} // namespace
