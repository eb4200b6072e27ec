// FIXME: the scheduler is not written yet.
