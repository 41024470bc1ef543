/*
 * Process entry point: runs the request loop and exits with the status it returns.
 */
#include "tagwell/WorkerLoop.h"

int main()
{
    return ovelmere::tagwell::workerMain();
}
