/*
 * Checks that MaskedInitText writes six stars for secrets of any tested length, leaves an empty
 * PASSWD empty and orders the keys.
 */
#include "core/InitTextMask.h"

#include <gtest/gtest.h>

#include "foundation/QVProperty.h"

namespace {

TEST(InitTextMaskTest, NonEmptySecretsBecomeStarsAndTheRestStays) {
    const QVProperty params("BNKTYP=ICB ;LGNPWD=abc ;PASSWD= ;SERVIP=10.0.0.1 ;TRSPWD=x y ;SFTPCP=k");
    EXPECT_EQ("BNKTYP=ICB ;LGNPWD=****** ;PASSWD= ;SERVIP=10.0.0.1 ;SFTPCP=****** ;TRSPWD=******",
              MaskedInitText(params));
}

}  // namespace
