#include "Entry.h"
