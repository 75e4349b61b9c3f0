#include "security/FieldValidators.h"

#include "platform/CodePage.h"

bool IsBig5CodePage() {
    return platform::AnsiCodePage() == platform::kCodePageBig5;
}

bool IsGbkCodePage() {
    return platform::AnsiCodePage() == platform::kCodePageGbk;
}
