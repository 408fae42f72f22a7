// Placeholder until the bounded string helpers land.
