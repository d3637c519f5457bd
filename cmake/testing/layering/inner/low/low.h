// The lowest inner layer of the inner library.
#pragma once
