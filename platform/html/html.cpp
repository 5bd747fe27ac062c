// placeholder until the html layer lands
