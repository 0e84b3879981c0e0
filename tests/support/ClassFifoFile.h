// Test helper: a FIFO in a file's place, which sets free a reader that blocks opening it.
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A FIFO at path for the life of the object. A reader that blocks opening it is set free once
// freeAfter has passed (the object opens the FIFO for writing and closes it again, so the reader
// sees an empty file), and again each 100 ms after: code that would hang returns late instead,
// and the test that times it fails rather than hangs.
class ClassFifoFile {
public:
    explicit ClassFifoFile(const QString& path,
                           std::chrono::milliseconds freeAfter = std::chrono::seconds(3))
        : psPath(path) {
        QFile::remove(psPath);
        EXPECT_EQ(::mkfifo(QFile::encodeName(psPath).constData(), 0600), 0);
        poFreer = std::thread([this, freeAfter] {
            const auto start = std::chrono::steady_clock::now();
            while (!pfStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() - start < freeAfter) {
                    continue;
                }
                // Succeeds only while a reader holds the FIFO open or waits in opening it.
                const int writer =
                    ::open(QFile::encodeName(psPath).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
        });
    }
    ~ClassFifoFile() {
        pfStop = true;
        poFreer.join();
        QFile::remove(psPath);
    }
    ClassFifoFile(const ClassFifoFile&) = delete;
    ClassFifoFile& operator=(const ClassFifoFile&) = delete;

private:
    const QString psPath;
    std::atomic<bool> pfStop{false};
    std::thread poFreer;
};
