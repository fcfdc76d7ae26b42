#include "platform/Twips.h"
