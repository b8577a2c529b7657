"""The end-to-end harness: the scenarios' private world, the stand-in service
and the shell as a user meets it."""
