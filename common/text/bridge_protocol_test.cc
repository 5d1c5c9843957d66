#include "common/text/bridge_protocol.h"
#include <gtest/gtest.h>
