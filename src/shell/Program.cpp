#include "shell/Program.h"
