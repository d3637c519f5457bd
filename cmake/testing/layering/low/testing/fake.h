// Test support of the low library.
#pragma once
