// The rows for new bytes 20 to 6255 (not yet filled in).
