// Placeholder until the compatibility map lands.
