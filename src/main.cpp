#include "app/run.h"

int main() { tw::run::run(); }
