// A text field for a whole number within NumberLow..NumberHigh.
#pragma once

#include "foundation/ControlValidatedTextField.h"

#include <atomic>
#include <limits>

class ControlNumberTextField : public ControlValidatedTextField {
    Q_OBJECT

public:
    explicit ControlNumberTextField(QWidget* parent = nullptr);
    ~ControlNumberTextField() override;

    // Inclusive bounds; they take effect at the next text change.
    qint32 NumberLow = 0;
    qint32 NumberHigh = std::numeric_limits<qint32>::max();
    // Settable; nothing reads them.
    qint32 LimitTextMin = 0;
    qint32 LimitTextMax = 0;

protected:
    bool CheckChars(const QString& text) const override;
    bool CheckValid(const QString& text) const override;

private:
    void InstanceCounterDebugOut() {}

    qint32 piInstanceID = 0;
    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
};
