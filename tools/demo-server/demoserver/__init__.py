"""Publishing-server simulator: the peer of the KestrovShow terminal for the demo and for
end-to-end tests. Standard library only; shares no code with the terminal."""
