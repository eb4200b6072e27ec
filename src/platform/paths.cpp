// FIXME: platform services are not written yet.
