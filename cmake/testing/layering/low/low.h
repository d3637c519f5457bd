// A library at the bottom of the fixture.
#pragma once
