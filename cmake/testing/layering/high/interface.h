// The one header of high that the toolkit may include.
#pragma once
