#pragma once
// Signing exchanges read the calling thread's parameters: a fixture gives the test thread a
// context holding an init text, and drops it afterwards.
#include <gtest/gtest.h>

#include <string>

#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"

namespace bankstest {

class ThreadParamsTest : public ::testing::Test {
protected:
    void SetParams(const std::string& initText) {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(initText);
    }
    void TearDown() override { ThreadContextMap::Remove(CurrentThreadKey()); }
};

}  // namespace bankstest
