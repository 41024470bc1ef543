#include "app/wholemachine/WholeMachineSheetModel.h"
