/red/
