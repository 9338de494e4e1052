#include "dialoghelper.h"
