// Placeholder until the locator lands.
