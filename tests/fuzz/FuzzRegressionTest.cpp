// Replays the inputs in fuzz/regressions/ that belong to this program's fuzz target through the
// target's entry logic; a fault in it aborts, or the sanitizers stop the program.
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

const QString ksFolder = QStringLiteral(ZELVO_SOURCE_DIR "/fuzz/regressions");

std::vector<std::string> Inputs() {
    std::vector<std::string> names;
    for (const QString& name : QDir(ksFolder).entryList({QStringLiteral(ZELVO_FUZZ_TARGET "-*")},
                                                        QDir::Files, QDir::Name)) {
        names.push_back(name.toStdString());
    }
    return names;
}

class FuzzRegressionTest : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegressionTest, ReplaysWithoutFault) {
    QFile file(QDir(ksFolder).filePath(QString::fromStdString(GetParam())));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    FuzzSupport::Run(file.readAll());
}

std::string InputName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionTest, testing::ValuesIn(Inputs()), InputName);

} // namespace
