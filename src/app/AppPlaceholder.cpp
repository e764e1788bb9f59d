// Application object and start-up data live here.
