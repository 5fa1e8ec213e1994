// Placeholder until the single-instance step lands: names no semaphore.
#include "SingleInstance.h"

std::string semaphoreName;

void singleInstanceStep(bool) {}
