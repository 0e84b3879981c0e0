// A text field for a whole number within NumberLow..NumberHigh.
#include "foundation/ControlNumberTextField.h"

#include "foundation/ModuleString.h"

// Accepts whole numbers by a digit check followed by a range check.
ControlNumberTextField::ControlNumberTextField(QWidget* parent)
    : ControlValidatedTextField(parent) {
    pcInstanceCounter++;
    piInstanceID = ++pcInstanceCounterMax;
    InstanceCounterDebugOut();
}

ControlNumberTextField::~ControlNumberTextField() {
    pcInstanceCounter--;
}

bool ControlNumberTextField::CheckChars(const QString& text) const {
    return ModuleString::CheckOnlyNumbers(text);
}

bool ControlNumberTextField::CheckValid(const QString& text) const {
    qint32 value = 0;
    // The conversion must succeed before value is compared. With bounds 10 to 20, a typed 1 is not
    // valid yet stays in the field, so that it can grow into 15.
    return !text.isEmpty() && ModuleString::DigitsToInt32(text, value) && NumberLow <= value &&
           value <= NumberHigh;
}
