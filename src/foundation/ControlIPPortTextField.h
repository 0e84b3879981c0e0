// A text field for a port number within PortMin..PortMax.
#pragma once

#include "foundation/ControlValidatedTextField.h"
#include "foundation/ModuleNumber.h"

#include <atomic>

class ControlIPPortTextField : public ControlValidatedTextField {
    Q_OBJECT

public:
    explicit ControlIPPortTextField(QWidget* parent = nullptr);
    ~ControlIPPortTextField() override;

    // Inclusive bounds; they take effect at the next text change.
    qint32 PortMin = 1;
    qint32 PortMax = ModuleNumber::ciPortMax;

protected:
    bool CheckChars(const QString& text) const override;
    bool CheckValid(const QString& text) const override;

private:
    void InstanceCounterDebugOut() {}

    qint32 piInstanceID = 0;
    static inline std::atomic<qint32> pcInstanceCounter{0};
    static inline std::atomic<qint32> pcInstanceCounterMax{0};
};
