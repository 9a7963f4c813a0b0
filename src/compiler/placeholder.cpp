// Placeholder until the subsystem's first module lands.
